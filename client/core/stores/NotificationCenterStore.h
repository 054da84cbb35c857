#pragma once

#include "client/core/records/NotificationItem.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <optional>

namespace nivola::client {

// What the service recorded for the user (mentions, replies, reactions, friend requests,
// conversation activity, call rings): the list, newest first, the unread count and the unread
// mentions per channel.
class NotificationCenterStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY countsChanged)
    Q_PROPERTY(bool hydrated READ hydrated NOTIFY countsChanged)
public:
    struct CenterSnapshot
    {
        QList<NotificationItem> notifications;
        QHash<QString, int> channelTagCounts;
        int unreadCount = 0;
    };

    explicit NotificationCenterStore(QObject* parent) : QObject(parent) {}
    static NotificationCenterStore* create(QQmlEngine* engine, QJSEngine*);

    [[nodiscard]] const QList<NotificationItem>& notifications() const { return m_notifications; }
    [[nodiscard]] const QHash<QString, int>& channelTagCounts() const { return m_tagCounts; }
    [[nodiscard]] Q_INVOKABLE int channelTagCount(const QString& channelId) const
    {
        return m_tagCounts.value(channelId);
    }
    // Unread notifications of one conversation, for the conversation inbox's badges.
    [[nodiscard]] Q_INVOKABLE int conversationUnreadCount(const QString& conversationId) const;
    [[nodiscard]] int unreadCount() const { return m_unreadCount; }
    [[nodiscard]] bool hydrated() const { return m_hydrated; }
    [[nodiscard]] std::optional<NotificationItem> find(const QString& id) const;

    void applyCenterSnapshot(const CenterSnapshot& snapshot);
    void applyCountsSnapshot(int unreadCount, const QHash<QString, int>& channelTagCounts);
    void upsertNotification(const NotificationItem& item);
    void markNotificationAsRead(const QString& id);
    void markChannelNotificationsAsRead(const QString& channelId);
    void markConversationNotificationsAsRead(const QString& conversationId);
    void markAllNotificationsAsRead();
    void reset();

signals:
    void notificationsChanged();
    // The unread count, the tag counts or `hydrated`.
    void countsChanged();

private:
    void sort();
    static QHash<QString, int> positive(const QHash<QString, int>& counts);
    // Marks matching unread items read; answers how many changed.
    int markWhere(const std::function<bool(const NotificationItem&)>& matches);

    QList<NotificationItem> m_notifications;
    QHash<QString, int> m_tagCounts;
    int m_unreadCount = 0;
    bool m_hydrated = false;
};

} // namespace nivola::client
