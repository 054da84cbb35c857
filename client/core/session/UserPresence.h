#pragma once

#include <QJsonObject>
#include <QObject>
#include <QQmlEngine>
#include <qcoro/qcorotask.h>

namespace nivola::client {

class ApiClient;
class ChannelMessageStore;
class ConversationStore;
class HubStatusStore;
class KeyValueStorage;
class Localizer;
class PresencePreferenceStore;
class ServerStore;
class SessionStore;
class ToastStore;

// The operations that span stores: the user's own presence, and a user's changed profile.
class UserPresence : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A chosen presence is on its way to the service.
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
public:
    struct Stores
    {
        SessionStore& session;
        PresencePreferenceStore& preference;
        HubStatusStore& hub;
        ServerStore& servers;
        ChannelMessageStore& messages;
        ConversationStore& conversations;
        ToastStore& toasts;
        Localizer& localizer;
        KeyValueStorage& localStorage;
    };

    UserPresence(ApiClient& api, Stores stores, QObject* parent = nullptr);
    static UserPresence* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] bool saving() const { return m_saving > 0; }

    // Stores the choice; while signed in shows and sends it, as "offline" while the hub is down.
    QCoro::Task<> setPresence(QString value);
    Q_INVOKABLE void choosePresence(const QString& value) { setPresence(value); }
    // Sends the stored choice after every hub (re)connection; failures are ignored.
    QCoro::Task<> publishPresencePreference();
    // Applies {userId, displayName, avatarUrl, username?} to every store that shows the user: the
    // own record, the server members, the message authors and reply previews, then the
    // conversations' members, previews and messages. A field that
    // is absent changes nothing; a null avatar removes it.
    void applyUserProfileUpdate(const QJsonObject& update);

    // The signed-in user's id from the stored user entry, so event handlers work before the
    // session store is restored; empty when absent or unreadable.
    [[nodiscard]] QString ownUserId() const;

signals:
    void savingChanged();

private:
    ApiClient& m_api;
    int m_saving = 0;
    Stores m_stores;
};

} // namespace nivola::client
