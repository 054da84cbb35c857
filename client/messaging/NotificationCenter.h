#pragma once

#include "client/core/records/NotificationItem.h"
#include "client/core/stores/KeyedListModel.h"

#include <QObject>
#include <QQmlEngine>

#include <functional>

namespace nivola::client {

class ApiClient;
class Localizer;
class NotificationCenterStore;
class Scheduler;
class ServerStore;

// The notification centre as the bell and its dialog show it: whether the dialog is open, the
// entries newest first with their words already chosen, marking all read, and opening an entry
// (read it, then go to its conversation or channel message).
class NotificationCenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)
    // Rows: id, kind, kindLabel, headline, preview, context, time, unread, initial, avatarUrl.
    Q_PROPERTY(QAbstractListModel* entries READ entries CONSTANT)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY countsChanged)
    Q_PROPERTY(QString unreadChip READ unreadChip NOTIFY countsChanged)
public:
    struct Dependencies
    {
        ApiClient& api;
        NotificationCenterStore& store;
        ServerStore& servers;
        Localizer& localizer;
        Scheduler& scheduler;
    };
    // Where an entry leads: a channel (with the message to jump to, may be empty) or a conversation.
    struct Navigator
    {
        std::function<void(const QString& serverId, const QString& channelId, const QString& messageId)>
            channel;
        std::function<void(const QString& conversationId)> conversation;
    };

    NotificationCenter(Dependencies dependencies, QObject* parent);
    static NotificationCenter* create(QQmlEngine* engine, QJSEngine*);
    void setNavigator(Navigator navigator) { m_navigator = std::move(navigator); }

    [[nodiscard]] bool isOpen() const { return m_open; }
    [[nodiscard]] QAbstractListModel* entries() const { return m_entries; }
    [[nodiscard]] int unreadCount() const;
    [[nodiscard]] QString unreadChip() const;

    // The words of one entry, in the current language.
    [[nodiscard]] QString kindLabel(const NotificationItem& item) const;
    [[nodiscard]] QString headline(const NotificationItem& item) const;
    [[nodiscard]] QString preview(const NotificationItem& item) const;
    [[nodiscard]] QString context(const NotificationItem& item) const;
    [[nodiscard]] static QString initial(const NotificationItem& item);

    Q_INVOKABLE void toggle() { setOpen(!m_open); }
    Q_INVOKABLE void close() { setOpen(false); }
    Q_INVOKABLE void markAllRead();
    Q_INVOKABLE void openEntry(const QString& id);

signals:
    void isOpenChanged();
    void countsChanged();

private:
    void setOpen(bool open);
    void refresh();

    Dependencies m_deps;
    Navigator m_navigator;
    KeyedListModel* m_entries = nullptr;
    bool m_open = false;
};

} // namespace nivola::client
