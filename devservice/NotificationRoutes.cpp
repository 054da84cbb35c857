/*
 * Serves the HTTP side of read markers and notifications for the calling user. Handlers check
 * access or input and leave most queries and JSON to the functions in Notifications, so replies
 * carry the same records and counts as the hub events. Channel requests pass openServer or
 * openChannel first, while notification requests are limited by user id in SQL. Marking
 * notifications read also pushes fresh counts when the total has changed.
 */
#include "Community.h"
#include "Messages.h"
#include "Notifications.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"

#include <QJsonArray>

// Read states of text channels and the user's notifications.
namespace nivola::devservice {

namespace {

// Gives channelReadStateJson its starting point for a channel with no marker yet, so that messages
// from before the user joined are not unread. The result is empty when there is no member row.
QString joinedAt(Database& db, const QString& serverId, const QString& userId)
{
    const auto member =
        db.one(QStringLiteral("SELECT joined_at FROM members WHERE server_id = ? AND user_id = ?"),
               {serverId, userId});
    return member ? member->value(QStringLiteral("joined_at")).toString() : QString();
}

// One entry per viewable text channel that has something to say: unread messages or a marker.
Response listReadStates(Service& service, Request& request)
{
    ServerScope scope;
    if (auto refused = openServer(service, request, scope))
        return *refused;
    Database& db = service.db();
    const QString joined = joinedAt(db, scope.id, request.userId);
    QJsonArray states;
    for (const Row& channel :
         db.all(QStringLiteral("SELECT id, category_id FROM channels WHERE server_id = ? AND type = 'text' "
                               "ORDER BY position, id"),
                {scope.id})) {
        const QString channelId = channel.value(QStringLiteral("id")).toString();
        // The view right depends on the channel and its category, so it is checked for each row; a
        // hidden channel does not show up even by its id or unread count.
        if (!scope.access.canInChannel(channelId, channel.value(QStringLiteral("category_id")).toString(),
                                       Permission::ViewChannel))
            continue;
        const QJsonObject state = channelReadStateJson(db, request.userId, channelId, joined);
        if (state.value("unreadCount").toInt() > 0 || state.value("lastReadMessageId").isString())
            states.append(state);
    }
    return Response::json(states);
}

// Moves the caller's marker to the message named by lastReadMessageId and answers the state as
// recounted afterwards. The marker only moves forward, so naming an older message succeeds and
// returns the newer state unchanged.
Response updateReadState(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openChannel(service, request, scope))
        return *refused;
    const auto refusal = [] {
        return messageError(400, QStringLiteral("messages.read_state_update_failed"),
                            QStringLiteral("The read state could not be updated."));
    };
    if (scope.channel.value(QStringLiteral("type")).toString() != QLatin1String("text"))
        return refusal();
    Database& db = service.db();
    const QString messageId = request.json.value("lastReadMessageId").toString();
    // The channel is part of the lookup, so a message from another channel cannot lend its seq to
    // this marker. A missing or non-string id arrives here as empty text and skips the query.
    const auto message =
        messageId.isEmpty()
            ? std::nullopt
            : db.one(QStringLiteral("SELECT seq FROM messages WHERE id = ? AND channel_id = ?"),
                     {messageId, scope.id});
    if (!message)
        return refusal();
    advanceReadState(db, request.userId, scope.id, message->value(QStringLiteral("seq")).toLongLong(),
                     messageId, service.clock().nowIso());
    return Response::json(
        channelReadStateJson(db, request.userId, scope.id, joinedAt(db, scope.server.id, request.userId)));
}

Response listNotifications(Service& service, Request& request)
{
    return Response::json(notificationsOf(service.db(), request.userId));
}

Response unreadCount(Service& service, Request& request)
{
    return Response::json(
        QJsonObject{{"unreadCount", unreadNotificationCount(service.db(), request.userId)}});
}

Response tagCounts(Service& service, Request& request)
{
    return Response::json(channelTagCounts(service.db(), request.userId));
}

// Marks the caller's notifications read: the listed ones, a channel's, a conversation's, or all.
// Only the caller's own rows are ever touched, whatever ids are sent.
Response markRead(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    QString where;
    // Order matters: these two fill read_at and user_id in the UPDATE below, and each branch
    // appends the values for the placeholders in `where` after them.
    QVariantList values{service.clock().nowIso(), request.userId};
    if (body.value("notificationIds").isArray()) {
        QStringList marks;
        for (const QJsonValue& id : body.value("notificationIds").toArray()) {
            if (!id.isString())
                continue;
            marks.append(QStringLiteral("?"));
            values.append(id.toString());
        }
        // A list without a single string id ends here, before any write; it does not fall through
        // to channelId or markAll.
        if (marks.isEmpty())
            return Response::noContent();
        where = QStringLiteral("id IN (%1)").arg(marks.join(QLatin1Char(',')));
    } else if (body.value("channelId").isString()) {
        where = QStringLiteral("channel_id = ?");
        values.append(body.value("channelId").toString());
    } else if (body.value("conversationId").isString()) {
        where = QStringLiteral("conversation_id = ?");
        values.append(body.value("conversationId").toString());
    } else if (body.value("markAll").toBool()) {
        where = QStringLiteral("1 = 1");
    } else {
        return messageRequestInvalid(
            QStringLiteral("Name notificationIds, channelId, conversationId or markAll."));
    }
    Database& db = service.db();
    const int before = unreadNotificationCount(db, request.userId);
    db.exec(
        QStringLiteral("UPDATE notifications SET is_read = 1, read_at = ? WHERE user_id = ? AND is_read = 0 "
                       "AND ") +
            where,
        values);
    // The UPDATE leaves out rows already read, which keep their first read_at. Comparing the
    // totals avoids an event when nothing changed, as when the ids sent were unknown, someone
    // else's or read before: 5 unread stay 5.
    if (unreadNotificationCount(db, request.userId) != before)
        sendNotificationCounts(service, request.userId);
    return Response::noContent();
}

} // namespace

// Access::User matters on each route because every handler here relies on request.userId.
void registerNotificationRoutes(Router& router, Service& service)
{
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    router.add("GET", QStringLiteral("/api/servers/{serverId}/read-states"), Access::User,
               bind(listReadStates));
    router.add("PUT", QStringLiteral("/api/channels/{channelId}/read-state"), Access::User,
               bind(updateReadState));
    router.add("GET", QStringLiteral("/api/notifications"), Access::User, bind(listNotifications));
    router.add("GET", QStringLiteral("/api/notifications/unread-count"), Access::User, bind(unreadCount));
    router.add("GET", QStringLiteral("/api/notifications/channel-tag-counts"), Access::User, bind(tagCounts));
    router.add("POST", QStringLiteral("/api/notifications/read"), Access::User, bind(markRead));
}

} // namespace nivola::devservice
