/*
 * Answers HTTP requests that put the service into states a test needs. The handlers that write
 * rows check that what the body names exists, answer 400 if not, and otherwise write straight to
 * the database. Bulk messages and conversations count their times back from the service clock, so
 * a test that cares about timestamps sets the clock first. Acting users come from the body, not
 * from request.userId. Bulk rows are stored without telling the hub, while live messages go
 * through postMessage.
 */
#include "Database.h"
#include "Messages.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Users.h"

#include <QJsonArray>
#include <QJsonDocument>

// Test surface for messaging: the service clock, history in bulk, bot commands and member states
// that have no flow of their own yet.
//
//   POST   /__test/clock          {"freeze"?: true, "advanceSeconds"?: n} -> {"now"}
//   DELETE /__test/clock          lets a frozen clock run on from where it stands -> {"now"}
//   POST   /__test/messages       {"channelId" | "conversationId", "authorId", "count", "text"?} -> {"ids"}
//                                 (oldest first; written a second apart, ending a minute before the
//                                 clock's now); with "live": true they are posted now, one after
//                                 another, each told to its readers as a sent message is
//   POST   /__test/conversations  {"ownerId", "memberIds", "count", "name"?} -> {"ids"}: groups of the
//                                 owner and the members, oldest first, made a second apart and ending
//                                 a minute before the clock's now; "name" gets " N" appended
//   POST   /__test/commands       {"serverId", "botUsername", "name", "description"?, "options"?: [],
//                                 "behaviour": "dice" | "echo"} -> {"commandId", "botUserId"}; the bot
//                                 account is made, and joins the server, when missing
//   PUT    /__test/member-state   {"serverId", "userId", "isTextMuted"?, "timedOutUntil"?} -> 204
namespace nivola::devservice {

namespace {

Response invalid(const QString& message)
{
    return Response::error(400, QStringLiteral("test.request_invalid"), message);
}

Response clockAnswer(Service& service)
{
    return Response::json(QJsonObject{{"now", service.clock().nowIso()}});
}

Response setClock(Service& service, Request& request)
{
    // A false or missing freeze does not release a frozen clock; that takes the DELETE route.
    // Freezing comes first, so the advance below moves a clock that already stands still.
    if (request.json.value("freeze").toBool())
        service.clock().freeze();
    // Scaled before the cast, so fractions of a second survive: 1.5 becomes 1500 ms. A missing
    // value advances by 0.
    service.clock().advance(qint64(request.json.value("advanceSeconds").toDouble(0) * 1000));
    return clockAnswer(service);
}

Response releaseClock(Service& service, Request&)
{
    service.clock().release();
    return clockAnswer(service);
}

Response addMessages(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    // conversationId wins when both ids are given.
    const bool inConversation = body.contains("conversationId");
    const MessageLine line = inConversation
                                 ? MessageLine::conversation(body.value("conversationId").toString())
                                 : MessageLine::channel(body.value("channelId").toString());
    const QString authorId = body.value("authorId").toString();
    const int count = body.value("count").toInt(0);
    Database& db = service.db();
    // A conversation must have the author as a member. A channel is checked just for existing and
    // holding text, so the author need not belong to its server.
    const bool placeExists =
        inConversation
            ? db.one(QStringLiteral(
                         "SELECT 1 FROM conversation_members WHERE conversation_id = ? AND user_id = ?"),
                     {line.id, authorId})
                  .has_value()
            : db.one(QStringLiteral("SELECT 1 FROM channels WHERE id = ? AND type = 'text'"), {line.id})
                  .has_value();
    // The author must exist because messages are read back through an inner join on users; a row
    // without its author would not show up.
    if (!placeExists || !findUser(db, authorId) || count < 1 || count > 20000)
        return invalid(
            QStringLiteral("A text channel or a conversation of the author, an existing author and a "
                           "count of 1 to 20000 are needed."));
    const QString text = body.value("text").toString(QStringLiteral("Mesaj"));
    QJsonArray ids;
    if (body.value("live").toBool()) {
        // postMessage applies neither slowmode nor the burst limit, so a long run goes through.
        for (int i = 0; i < count; ++i)
            ids.append(postMessage(service, line, authorId, QStringLiteral("%1 %2").arg(text).arg(i + 1))
                           .value("id"));
        return Response::json(QJsonObject{{"ids", ids}});
    }
    // The last row lands 61 s before now: at 12:10:00 a count of 3 gives 12:08:57, 12:08:58 and
    // 12:08:59.
    const QDateTime start = service.clock().now().addSecs(-60 - count);
    // One transaction spares a commit per row, which matters with up to 20000 of them.
    db.begin();
    for (int i = 0; i < count; ++i) {
        const QString id = newId();
        // Pages sort by seq, which this insert leaves to the database, so rows go in oldest first
        // to keep seq and created_at in the same order.
        db.exec(
            QStringLiteral("INSERT INTO %1 (id, %2, author_id, content, created_at) VALUES (?, ?, ?, ?, ?)")
                .arg(line.table(), line.column()),
            {id, line.id, authorId, QStringLiteral("%1 %2").arg(text).arg(i + 1),
             start.addSecs(i).toString(Qt::ISODateWithMs)});
        ids.append(id);
    }
    db.commit();
    return Response::json(QJsonObject{{"ids", ids}});
}

Response addConversations(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    const QString ownerId = body.value("ownerId").toString();
    const int count = body.value("count").toInt(0);
    Database& db = service.db();
    // The owner goes in first and repeated ids are dropped, so the owner gets position 0 and may
    // also be listed in memberIds without being added twice.
    QStringList members{ownerId};
    for (const QJsonValue& member : body.value("memberIds").toArray()) {
        if (!members.contains(member.toString()))
            members << member.toString();
    }
    bool known = true;
    for (const QString& userId : std::as_const(members))
        known = known && findUser(db, userId).has_value();
    // Two members means the owner and at least one other. A memberIds list that names just the
    // owner is refused.
    if (!known || members.size() < 2 || count < 1 || count > 5000)
        return invalid(
            QStringLiteral("An existing owner, existing members and a count of 1 to 5000 are needed."));
    const QString name = body.value("name").toString();
    const QDateTime start = service.clock().now().addSecs(-60 - count);
    QJsonArray ids;
    db.begin();
    for (int i = 0; i < count; ++i) {
        const QString id = newId();
        const QString at = start.addSecs(i).toString(Qt::ISODateWithMs);
        // A missing or empty name is stored as NULL. Otherwise the groups are numbered from 1:
        // "Team" with a count of 2 gives "Team 1" and "Team 2".
        db.exec(QStringLiteral("INSERT INTO conversations (id, type, name, owner_id, created_at, updated_at) "
                               "VALUES (?, 'group', ?, ?, ?, ?)"),
                {id,
                 name.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                : QVariant(QStringLiteral("%1 %2").arg(name).arg(i + 1)),
                 ownerId, at, at});
        // The list index becomes the member's position, so the order of the body is kept.
        for (int m = 0; m < members.size(); ++m)
            db.exec(QStringLiteral("INSERT INTO conversation_members (conversation_id, user_id, position, "
                                   "joined_at) VALUES (?, ?, ?, ?)"),
                    {id, members[m], m, at});
        ids.append(id);
    }
    db.commit();
    return Response::json(QJsonObject{{"ids", ids}});
}

Response addCommand(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    const QString serverId = body.value("serverId").toString();
    const QString botUsername = body.value("botUsername").toString();
    const QString name = body.value("name").toString();
    const QString behaviour = body.value("behaviour").toString();
    Database& db = service.db();
    if (!db.one(QStringLiteral("SELECT 1 FROM servers WHERE id = ?"), {serverId}) || botUsername.isEmpty() ||
        name.isEmpty() || (behaviour != QLatin1String("dice") && behaviour != QLatin1String("echo")))
        return invalid(
            QStringLiteral("A server, a bot user name, a command name and a behaviour are needed."));
    QString botId;
    // Looked up by user name alone, so a second call with the same name adds its command to the
    // same account, and an existing account is used as it is.
    if (const auto bot = db.one(QStringLiteral("SELECT id FROM users WHERE username = ?"), {botUsername})) {
        botId = bot->value(QStringLiteral("id")).toString();
    } else {
        botId = newId();
        db.exec(QStringLiteral("INSERT INTO users (id, username, email, display_name, password_hash, is_bot, "
                               "created_at) VALUES (?, ?, ?, ?, '!', 1, ?)"),
                {botId, botUsername, botUsername + QStringLiteral("@bots.test"), botUsername, nowIso()});
    }
    // OR IGNORE leaves the row of a bot that is already a member untouched, including its
    // joined_at.
    db.exec(QStringLiteral("INSERT OR IGNORE INTO members (server_id, user_id, joined_at) VALUES (?, ?, ?)"),
            {serverId, botId, nowIso()});
    const QString id = newId();
    // Options are stored as JSON text without a check of the single items; a missing or non-list
    // value becomes an empty list.
    db.exec(
        QStringLiteral("INSERT INTO server_commands (id, server_id, bot_user_id, name, description, options, "
                       "behaviour) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {id, serverId, botId, name, body.value("description").toString(),
         QString::fromUtf8(QJsonDocument(body.value("options").toArray()).toJson(QJsonDocument::Compact)),
         behaviour});
    return Response::json(QJsonObject{{"commandId", id}, {"botUserId", botId}});
}

Response setMemberState(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    // Appended after the new value in both updates, because the placeholder in SET comes before
    // those in WHERE.
    const QVariantList key{body.value("serverId").toString(), body.value("userId").toString()};
    Database& db = service.db();
    if (!db.one(QStringLiteral("SELECT 1 FROM members WHERE server_id = ? AND user_id = ?"), key))
        return invalid(QStringLiteral("No such member."));
    // A field absent from the body keeps its stored value, so the two states can be set
    // separately.
    if (body.contains("isTextMuted"))
        db.exec(QStringLiteral("UPDATE members SET is_text_muted = ? WHERE server_id = ? AND user_id = ?"),
                QVariantList{body.value("isTextMuted").toBool()} + key);
    // Null, or anything else that is not text, clears the timeout. Text is stored unparsed, and
    // sendBlocked takes a value it cannot read as a date for no timeout.
    if (body.contains("timedOutUntil"))
        db.exec(QStringLiteral("UPDATE members SET timed_out_until = ? WHERE server_id = ? AND user_id = ?"),
                QVariantList{body.value("timedOutUntil").isString()
                                 ? QVariant(body.value("timedOutUntil").toString())
                                 : QVariant(QMetaType::fromType<QString>())} +
                    key);
    return Response::noContent();
}

} // namespace

void registerMessageTestHookRoutes(Router& router, Service& service)
{
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    router.add("POST", QStringLiteral("/__test/clock"), Access::Anonymous, bind(setClock));
    router.add("DELETE", QStringLiteral("/__test/clock"), Access::Anonymous, bind(releaseClock));
    router.add("POST", QStringLiteral("/__test/messages"), Access::Anonymous, bind(addMessages));
    router.add("POST", QStringLiteral("/__test/conversations"), Access::Anonymous, bind(addConversations));
    router.add("POST", QStringLiteral("/__test/commands"), Access::Anonymous, bind(addCommand));
    router.add("PUT", QStringLiteral("/__test/member-state"), Access::Anonymous, bind(setMemberState));
}

} // namespace nivola::devservice
