/*
 * Loads the notification centre and sends read marks. getCenter combines three answers into one
 * snapshot, using notificationsFrom to turn the raw list into items. The mark functions share one
 * endpoint, and the single key in the body decides what is marked.
 */
#include "NotificationApi.h"

#include "ApiClient.h"

#include <QJsonArray>
#include <QUrl>

namespace nivola::client {

namespace notificationApi {

QList<NotificationItem> notificationsFrom(const QJsonValue& answer)
{
    // Any other shape ends as an empty list, because Qt's toObject and toArray return empty values
    // on a type mismatch.
    const QJsonArray list = answer.isArray()
                                ? answer.toArray()
                                : answer.toObject().value(QLatin1StringView("notifications")).toArray();
    QList<NotificationItem> items;
    for (const QJsonValue& raw : list) {
        // Entries that aren't objects are skipped, so the result can be shorter than the answer.
        if (raw.isObject())
            items.append(NotificationItem::fromRaw(raw.toObject()));
    }
    return items;
}

QCoro::Task<NotificationCenterStore::CenterSnapshot> getCenter(ApiClient& api)
{
    // QCoro tasks start when called, so all three requests are under way before the first
    // co_await. Awaiting each call where it is made would run them one after another.
    auto list = api.get(QStringLiteral("/notifications"));
    auto unread = api.get(QStringLiteral("/notifications/unread-count"));
    auto tags = api.get(QStringLiteral("/notifications/channel-tag-counts"));
    const ApiResult listed = co_await list;
    const ApiResult counted = co_await unread;
    const ApiResult tagged = co_await tags;
    NotificationCenterStore::CenterSnapshot snapshot;
    // One failed part makes the whole centre empty, so the list and its counts never disagree.
    if (!listed.ok || !counted.ok || !tagged.ok)
        co_return snapshot;
    snapshot.notifications = notificationsFrom(listed.value);
    const QJsonValue count = counted.value.toObject().value(QLatin1StringView("unreadCount"));
    // A missing or non-numeric count gives 0, as does a negative or fractional one: 7 stays 7, -2
    // and "5" become 0.
    snapshot.unreadCount = count.isDouble() ? std::max(0, count.toInt()) : 0;
    snapshot.channelTagCounts = normaliseTagCounts(tagged.value);
    co_return snapshot;
}

// markAsRead uses this too, so both ways of sending share one format. An empty list gives an empty
// array, not a missing key.
QJsonObject markIdsBody(const QStringList& notificationIds)
{
    return QJsonObject{{QStringLiteral("notificationIds"), QJsonArray::fromStringList(notificationIds)}};
}

QCoro::Task<ApiResult> markAsRead(ApiClient& api, QStringList notificationIds)
{
    return api.post(QStringLiteral("/notifications/read"), markIdsBody(notificationIds));
}

QCoro::Task<ApiResult> markChannelAsRead(ApiClient& api, QString channelId)
{
    return api.post(QStringLiteral("/notifications/read"),
                    QJsonObject{{QStringLiteral("channelId"), channelId}});
}

QCoro::Task<ApiResult> markConversationAsRead(ApiClient& api, QString conversationId)
{
    return api.post(QStringLiteral("/notifications/read"),
                    QJsonObject{{QStringLiteral("conversationId"), conversationId}});
}

QCoro::Task<ApiResult> markAllAsRead(ApiClient& api)
{
    return api.post(QStringLiteral("/notifications/read"), QJsonObject{{QStringLiteral("markAll"), true}});
}

} // namespace notificationApi

namespace messageApi {

// Belongs to messageApi but is declared in NotificationApi.h, so callers need that header. The
// channel id is encoded for the path; the message id is sent raw in the body.
QCoro::Task<ApiResult> updateReadState(ApiClient& api, QString channelId, QString lastReadMessageId)
{
    return api.request("PUT",
                       QStringLiteral("/channels/") +
                           QString::fromLatin1(QUrl::toPercentEncoding(channelId)) +
                           QStringLiteral("/read-state"),
                       QJsonObject{{QStringLiteral("lastReadMessageId"), lastReadMessageId}});
}

} // namespace messageApi

} // namespace nivola::client
