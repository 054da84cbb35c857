#pragma once

#include "client/core/api/AuthResponse.h"
#include "client/core/records/CurrentUser.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nivola::client {

class CredentialStore;
class KeyValueStorage;

// The signed-in user and whether there is one. The token pair lives in the credential store,
// the user record in local storage; this store keeps them in step.
class SessionStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY changed)
    Q_PROPERTY(QVariantMap user READ userMap NOTIFY changed)
    // False until the stored session has been read at start.
    Q_PROPERTY(bool restored READ isRestored NOTIFY changed)
public:
    // What signing out does besides clearing the stored session, in its fixed order.
    struct SignOutSteps
    {
        std::function<void()> leaveVoiceChannel;
        std::function<void()> stopSignalR;
        // Presence preference first, then the other stores in their order.
        QList<std::function<void()>> resetStores;
    };

    explicit SessionStore(QObject* parent);
    SessionStore(CredentialStore* credentials, KeyValueStorage* localStorage, KeyValueStorage* sessionStorage,
                 QObject* parent);
    static SessionStore* create(QQmlEngine* engine, QJSEngine*);

    void setSignOutSteps(SignOutSteps steps) { m_signOut = std::move(steps); }

    [[nodiscard]] const std::optional<CurrentUser>& user() const { return m_user; }
    [[nodiscard]] bool isAuthenticated() const { return m_authenticated; }
    [[nodiscard]] bool isRestored() const { return m_restored; }

    // Writes the token pair and the user, then signs the user in.
    QCoro::Task<> setAuth(AuthResponse auth);
    // Merges fields into the signed-in user and stores it; without a user, nothing.
    void updateUser(const QJsonObject& patch);
    // Restores the session at start: signed in when a readable user and an access token are stored.
    QCoro::Task<> initFromStorage();
    // Removes the token pair, the user and the voice resume entry.
    QCoro::Task<> clearStoredSession();
    // The ordinary sign-out: leave voice, stop the hub, clear the stored session, reset the
    // stores, then no user. There is no request to the service.
    QCoro::Task<> logout();
    Q_INVOKABLE void signOut() { logout(); }

signals:
    void changed();

private:
    [[nodiscard]] QVariantMap userMap() const;
    void setUser(std::optional<CurrentUser> user);

    CredentialStore* m_credentials = nullptr;
    KeyValueStorage* m_localStorage = nullptr;
    KeyValueStorage* m_sessionStorage = nullptr;
    SignOutSteps m_signOut;
    std::optional<CurrentUser> m_user;
    bool m_authenticated = false;
    bool m_restored = false;
};

} // namespace nivola::client
