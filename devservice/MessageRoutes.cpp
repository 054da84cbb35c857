/*
 * Serves the HTTP routes under a channel's messages path. Each handler first opens the channel
 * through openTextChannel, which fills a ChannelScope or gives the refusal to send back, and then
 * works on the MessageLine of that channel, mostly through the shared message functions. Sending
 * adds checks on restrictions, body and pace before it posts, while the revision list runs its own
 * query here. registerMessageRoutes binds the handlers to the service and adds them to the router.
 */
#include "Community.h"
#include "Database.h"
#include "Messages.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Users.h"

#include <QJsonArray>

// The messages of text channels: pages, the window around one message, sending, editing,
// deleting and the edit history.
namespace nivola::devservice {

namespace {

// Slowmode holds one member to one message per interval in the channel (message managers are
// exempt); the burst limit holds every author everywhere.
std::optional<Response> checkPace(Service& service, const ChannelScope& scope)
{
    const QString& userId = scope.server.access.userId();
    const QDateTime now = service.clock().now();
    const int slowmode = scope.channel.value(QStringLiteral("slowmode_seconds")).toInt();
    // Zero or a missing value means slowmode is off.
    if (slowmode > 0 && !scope.can(Permission::ManageMessages)) {
        // The query does not filter on is_deleted, so deleting the last message does not end the
        // wait.
        const auto last =
            service.db().one(QStringLiteral("SELECT created_at FROM messages WHERE author_id = ? AND "
                                            "channel_id = ? ORDER BY created_at DESC LIMIT 1"),
                             {userId, scope.id});
        if (last) {
            const QDateTime readyAt =
                QDateTime::fromString(last->value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs)
                    .addSecs(slowmode);
            // With a slowmode of 30 s and a last message at 12:00:00, a try at 12:00:12 is refused
            // with 18 s to wait, and one at 12:00:30 passes.
            if (readyAt > now)
                return tooFast(QStringLiteral("messages.slowmode_rate_limited"),
                               QStringLiteral("Slowmode is on in this channel."), now, readyAt);
        }
    }
    return checkBurst(service, userId);
}

// Opens the channel, asking for the given permission if there is one, then refuses it unless its
// type is text. After nullopt the scope is filled and ready to use; after a refusal the handler
// returns at once and leaves the scope alone.
std::optional<Response> openTextChannel(Service& service, const Request& request, ChannelScope& scope,
                                        std::optional<Permission> required = std::nullopt)
{
    if (auto refused = openChannel(service, request, scope, required))
        return refused;
    if (scope.channel.value(QStringLiteral("type")).toString() != QLatin1String("text"))
        return messageRequestInvalid(QStringLiteral("Only text channels hold messages."));
    return std::nullopt;
}

Response listMessages(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope, Permission::ReadMessageHistory))
        return *refused;
    return messagePage(service, request, MessageLine::channel(scope.id));
}

Response messageContext(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope, Permission::ReadMessageHistory))
        return *refused;
    return messageWindow(service, request, MessageLine::channel(scope.id));
}

Response sendMessage(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope, Permission::SendMessages))
        return *refused;
    if (auto refused = sendBlocked(service, scope))
        return *refused;
    const MessageLine line = MessageLine::channel(scope.id);
    NewMessage message;
    if (auto refused = takeNewMessage(service.db(), line, request.json, message))
        return *refused;
    // Pace comes last, so a malformed body gets its own 400 rather than a 429. Both limits count
    // stored rows, so a send refused at any step here does not use up the sender's allowance.
    if (auto refused = checkPace(service, scope))
        return *refused;
    return Response::json(
        postMessage(service, line, request.userId, message.content, message.replyToId, message.linkPreview));
}

Response editChannelMessage(Service& service, Request& request)
{
    ChannelScope scope;
    // No extra permission is named here, because editMessage itself lets the author alone change
    // the text.
    if (auto refused = openTextChannel(service, request, scope))
        return *refused;
    return editMessage(service, request, MessageLine::channel(scope.id));
}

Response deleteChannelMessage(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope))
        return *refused;
    // Authors may delete their own message without this permission; the flag opens up the messages
    // of others.
    return deleteMessage(service, request, MessageLine::channel(scope.id),
                         scope.can(Permission::ManageMessages));
}

Response listRevisions(Service& service, Request& request)
{
    ChannelScope scope;
    if (auto refused = openTextChannel(service, request, scope, Permission::ReadMessageHistory))
        return *refused;
    Database& db = service.db();
    const QString messageId = request.param(QStringLiteral("messageId"));
    // The revision query below filters by message id alone, so this lookup is what ties the
    // message to the opened channel. It also turns a deleted message into a 404.
    if (!findMessage(db, MessageLine::channel(scope.id), messageId))
        return messageNotFound();
    // Newest first: the history reads back from the current text.
    QJsonArray revisions;
    // rowid settles the order of revisions captured in the same millisecond.
    for (const Row& row : db.all(QStringLiteral("SELECT id, content, captured_at FROM message_revisions "
                                                "WHERE message_id = ? ORDER BY captured_at DESC, rowid DESC"),
                                 {messageId}))
        revisions.append(QJsonObject{{"id", row.value(QStringLiteral("id")).toString()},
                                     {"content", row.value(QStringLiteral("content")).toString()},
                                     {"capturedAt", row.value(QStringLiteral("captured_at")).toString()}});
    return Response::json(revisions);
}

} // namespace

void registerMessageRoutes(Router& router, Service& service)
{
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    const QString messages = QStringLiteral("/api/channels/{channelId}/messages");
    router.add("GET", messages, Access::User, bind(listMessages));
    router.add("POST", messages, Access::User, bind(sendMessage));
    router.add("GET", messages + QStringLiteral("/{messageId}/context"), Access::User, bind(messageContext));
    router.add("GET", messages + QStringLiteral("/{messageId}/revisions"), Access::User, bind(listRevisions));
    router.add("PATCH", messages + QStringLiteral("/{messageId}"), Access::User, bind(editChannelMessage));
    router.add("DELETE", messages + QStringLiteral("/{messageId}"), Access::User, bind(deleteChannelMessage));
}

} // namespace nivola::devservice
