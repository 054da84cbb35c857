/*
 * Stores notifications and read markers and tells the affected users over the hub. A new channel
 * message goes through afterChannelMessage, which advances the author's marker, works out who is
 * called and why, and writes one notification per remaining person; conversations and friendships
 * reach the same writer by shorter ways. That writer inserts the row, reads it back with its names
 * joined, pushes it and then pushes new totals. Counts are not stored but computed from the
 * database each time, so a caller must write first and announce afterwards.
 */
#include "Notifications.h"

#include "Community.h"
#include "Permissions.h"
#include "Service.h"
#include "Users.h"
#include "hub/HubServer.h"
#include "hub/Visibility.h"

#include <QRegularExpression>
#include <QSet>

namespace nivola::devservice {

namespace {

// Caps the list only; the unread total is counted over all of the user's rows and can be higher
// than the list shows.
constexpr int kListedNotifications = 200;
constexpr int kBodyLength = 160;

// Optional columns hold NULL rather than empty text, which the IS NOT NULL test in
// channelTagCounts relies on.
QVariant orNull(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// Kinds that count towards a channel's mention badge: anything that calls the user by name there.
const QString kTagKinds = QStringLiteral("('user_tagged', 'role_tagged', 'reply_received')");

// Matches user and role tokens: capture 1 is "&" for a role and empty for a user, capture 2 is the
// id. Only the shape is checked, 36 hex digits or hyphens, so the id may belong to nobody and has
// to be looked up.
const QRegularExpression& mentionToken()
{
    static const QRegularExpression pattern(QStringLiteral("<@(&?)([0-9a-fA-F-]{36})>"));
    return pattern;
}

// The look-arounds demand a word of its own: "@Here!" matches, while "bob@everyone", "@@here" and
// "@hereafter" do not. With Unicode properties \w covers accented letters too, so a word ending in
// one blocks the match just as "bob" does.
const QRegularExpression& broadcastMention()
{
    static const QRegularExpression pattern(QStringLiteral("(?<![\\w@])@(everyone|here)(?!\\w)"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The message text as a notification shows it: mention tokens become "@" and the name, white space
// is collapsed and the whole is cut to a preview.
QString previewBody(Database& db, const QString& serverId, const QString& content)
{
    QString text;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = mentionToken().globalMatch(content);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        text += content.mid(from, match.capturedStart() - from);
        QString label;
        if (match.captured(1).isEmpty()) {
            const auto user = db.one(
                QStringLiteral("SELECT COALESCE(m.nickname, u.display_name) AS name FROM users u "
                               "LEFT JOIN members m ON m.user_id = u.id AND m.server_id = ? WHERE u.id = ?"),
                {serverId, match.captured(2)});
            label = user ? user->value(QStringLiteral("name")).toString() : QString();
        } else {
            const auto role = db.one(QStringLiteral("SELECT name FROM roles WHERE id = ? AND server_id = ?"),
                                     {match.captured(2), serverId});
            label = role ? role->value(QStringLiteral("name")).toString() : QString();
        }
        // An id that matches nobody, or a role of another server, leaves a visible "@?" instead of
        // the raw token.
        text += QLatin1Char('@') + (label.isEmpty() ? QStringLiteral("?") : label);
        from = match.capturedEnd();
    }
    text += content.mid(from);
    // White space is collapsed before measuring, so padding does not use up the preview. A text of
    // 200 QString units keeps 159 and gains the ellipsis, 160 in all; one of exactly 160 stays
    // whole.
    text = text.simplified();
    if (text.size() > kBodyLength)
        text = text.left(kBodyLength - 1) + QChar(0x2026);
    return text;
}

QJsonValue nullable(const Row& row, const char* column)
{
    const QVariant value = row.value(QLatin1String(column));
    return value.isNull() || value.toString().isEmpty() ? QJsonValue(QJsonValue::Null)
                                                        : QJsonValue(value.toString());
}

// Left joins keep a notification that has no server, channel, conversation or actor, or whose
// joined row is gone. The text ends in a space because callers append their WHERE directly.
QString selectNotifications()
{
    return QStringLiteral(
        "SELECT n.*, s.name AS server_name, c.name AS channel_name, cv.name AS conversation_name, "
        "a.display_name AS actor_display_name, a.avatar_url AS actor_avatar_url "
        "FROM notifications n LEFT JOIN servers s ON s.id = n.server_id "
        "LEFT JOIN channels c ON c.id = n.channel_id LEFT JOIN conversations cv ON cv.id = n.conversation_id "
        "LEFT JOIN users a ON a.id = n.actor_id ");
}

// What record() stores; an optional field left empty becomes NULL. afterChannelMessage fills this
// by position, so reordering the fields means changing that call too.
struct NewNotification
{
    QString userId;
    QString type;
    QString actorId;
    QString serverId;
    QString channelId;
    QString messageId;
    QString conversationId;
    QString conversationMessageId;
    QString body;
    QString friendshipId;
};

// The row is read back through selectNotifications so that the pushed record has the same shape
// and joined names as a listed one.
void record(Service& service, const NewNotification& item)
{
    Database& db = service.db();
    const QString id = newId();
    db.exec(QStringLiteral(
                "INSERT INTO notifications (id, user_id, type, actor_id, server_id, channel_id, "
                "message_id, conversation_id, conversation_message_id, body, friendship_id, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, item.userId, item.type, orNull(item.actorId), orNull(item.serverId), orNull(item.channelId),
             orNull(item.messageId), orNull(item.conversationId), orNull(item.conversationMessageId),
             orNull(item.body), orNull(item.friendshipId), service.clock().nowIso()});
    const auto row = db.one(selectNotifications() + QStringLiteral("WHERE n.id = ?"), {id});
    if (!row)
        return;
    service.hub().sendToUser(item.userId, QStringLiteral("NotificationCreated"),
                             QJsonArray{notificationJson(db, *row)});
    // Has to come after the insert, since the totals are counted from the table and should include
    // this row.
    sendNotificationCounts(service, item.userId);
}

} // namespace

// `type` is stored as the caller gives it. With no channel set, the row raises the unread total
// but not a channel's tag count.
void notifyFriendship(Service& service, const QString& userId, const QString& type, const QString& actorId,
                      const QString& friendshipId)
{
    NewNotification item;
    item.userId = userId;
    item.type = type;
    item.actorId = actorId;
    item.friendshipId = friendshipId;
    record(service, item);
}

// Builds one condition and uses it for both queries, so the count and the first unread message
// follow the same rule. With the marker at seq 40, others' messages at 41 and 43 and the user's
// own at 42, unreadCount is 2 and the first unread is 41. `joinedAt` matters only while there is
// no marker row.
QJsonObject channelReadStateJson(Database& db, const QString& userId, const QString& channelId,
                                 const QString& joinedAt)
{
    const auto state = db.one(QStringLiteral("SELECT last_read_seq, last_read_message_id, last_read_at FROM "
                                             "channel_read_states WHERE user_id = ? AND channel_id = ?"),
                              {userId, channelId});
    // Unread: others' messages after the marker, or, before anything was read, after joining.
    QString where = QStringLiteral("channel_id = ? AND author_id != ? AND is_deleted = 0 AND ");
    QVariantList values{channelId, userId};
    if (state) {
        where += QStringLiteral("seq > ?");
        values.append(state->value(QStringLiteral("last_read_seq")));
    } else {
        where += QStringLiteral("created_at > ?");
        values.append(joinedAt);
    }
    const auto count = db.one(QStringLiteral("SELECT COUNT(*) AS n FROM messages WHERE ") + where, values);
    const auto first = db.one(QStringLiteral("SELECT id, created_at FROM messages WHERE ") + where +
                                  QStringLiteral(" ORDER BY seq LIMIT 1"),
                              values);
    return QJsonObject{
        {"channelId", channelId},
        {"unreadCount", count ? count->value(QStringLiteral("n")).toInt() : 0},
        {"firstUnreadAt",
         first ? QJsonValue(first->value(QStringLiteral("created_at")).toString()) : QJsonValue()},
        {"firstUnreadMessageId",
         first ? QJsonValue(first->value(QStringLiteral("id")).toString()) : QJsonValue()},
        {"lastReadAt", state ? nullable(*state, "last_read_at") : QJsonValue()},
        {"lastReadMessageId", state ? nullable(*state, "last_read_message_id") : QJsonValue()},
    };
}

// One statement inserts the first marker or moves an existing one. Its closing WHERE compares the
// seqs, so a late or repeated request cannot set the marker back: with 40 stored, 35 or 40 changes
// nothing, not even last_read_at.
void advanceReadState(Database& db, const QString& userId, const QString& channelId, qint64 messageSeq,
                      const QString& messageId, const QString& now)
{
    db.exec(
        QStringLiteral(
            "INSERT INTO channel_read_states (user_id, channel_id, last_read_seq, last_read_message_id, "
            "last_read_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, channel_id) DO UPDATE SET "
            "last_read_seq = excluded.last_read_seq, last_read_message_id = excluded.last_read_message_id, "
            "last_read_at = excluded.last_read_at WHERE excluded.last_read_seq > last_read_seq"),
        {userId, channelId, messageSeq, messageId, now});
}

// Expects a row from selectNotifications, as the names come from its joins. The actor is null
// without an actor id; when only the user's row is gone, the object stays, with its id and null
// names.
QJsonObject notificationJson(Database&, const Row& row)
{
    const QString actorId = row.value(QStringLiteral("actor_id")).toString();
    return QJsonObject{
        {"id", row.value(QStringLiteral("id")).toString()},
        {"type", row.value(QStringLiteral("type")).toString()},
        {"friendshipId", nullable(row, "friendship_id")},
        {"serverId", nullable(row, "server_id")},
        {"serverName", nullable(row, "server_name")},
        {"channelId", nullable(row, "channel_id")},
        {"channelName", nullable(row, "channel_name")},
        {"messageId", nullable(row, "message_id")},
        {"conversationId", nullable(row, "conversation_id")},
        {"conversationName", nullable(row, "conversation_name")},
        {"conversationMessageId", nullable(row, "conversation_message_id")},
        {"actor", actorId.isEmpty()
                      ? QJsonValue()
                      : QJsonValue(QJsonObject{{"userId", actorId},
                                               {"displayName", nullable(row, "actor_display_name")},
                                               {"avatarUrl", nullable(row, "actor_avatar_url")}})},
        {"title", nullable(row, "title")},
        {"body", nullable(row, "body")},
        {"isRead", row.value(QStringLiteral("is_read")).toBool()},
        {"createdAt", row.value(QStringLiteral("created_at")).toString()},
        {"readAt", nullable(row, "read_at")},
    };
}

QJsonArray notificationsOf(Database& db, const QString& userId)
{
    QJsonArray list;
    for (const Row& row : db.all(selectNotifications() +
                                     QStringLiteral("WHERE n.user_id = ? ORDER BY n.created_at DESC, n.rowid "
                                                    "DESC LIMIT %1")
                                         .arg(kListedNotifications),
                                 {userId}))
        list.append(notificationJson(db, row));
    return list;
}

int unreadNotificationCount(Database& db, const QString& userId)
{
    const auto row =
        db.one(QStringLiteral("SELECT COUNT(*) AS n FROM notifications WHERE user_id = ? AND is_read = 0"),
               {userId});
    return row ? row->value(QStringLiteral("n")).toInt() : 0;
}

// Channels without an unread mention are absent rather than listed with 0, so a reader of the list
// has to treat a missing channel as 0. Two unread user tags and one reply in a channel give a
// count of 3.
QJsonArray channelTagCounts(Database& db, const QString& userId)
{
    QJsonArray counts;
    for (const Row& row :
         db.all(QStringLiteral("SELECT channel_id, COUNT(*) AS n FROM notifications WHERE user_id = ? AND "
                               "is_read = 0 AND channel_id IS NOT NULL AND type IN ") +
                    kTagKinds + QStringLiteral(" GROUP BY channel_id ORDER BY channel_id"),
                {userId}))
        counts.append(QJsonObject{{"channelId", row.value(QStringLiteral("channel_id")).toString()},
                                  {"count", row.value(QStringLiteral("n")).toInt()}});
    return counts;
}

// Sends complete totals instead of differences, so a missed event is made good by the next one.
// Call it after the change has been written.
void sendNotificationCounts(Service& service, const QString& userId)
{
    Database& db = service.db();
    service.hub().sendToUser(userId, QStringLiteral("NotificationCountsUpdated"),
                             QJsonArray{QJsonObject{{"unreadCount", unreadNotificationCount(db, userId)},
                                                    {"channelTagCounts", channelTagCounts(db, userId)}}});
}

// Pushes the message only; markers and notifications are the work of afterChannelMessage. The
// filter captures by reference, so it must not be kept beyond this call.
void deliverChannelMessage(Service& service, const QString& channelId, const QString& serverId,
                           const QJsonObject& message)
{
    // Readers with another channel open keep their unread counters live through the server's
    // group; each connection gets one copy, and only someone who may view the channel gets any.
    Database& db = service.db();
    service.hub().sendToGroupsWhere(
        {HubServer::channelGroup(channelId), HubServer::serverGroup(serverId)}, QStringLiteral("NewMessage"),
        QJsonArray{message},
        [&db, &channelId](const QString& userId) { return canViewChannel(db, userId, channelId); });
}

// Expects the message to be stored already, because its seq is read from the table; without that
// row or the channel's, nothing happens. Candidates from all sources are gathered in `kinds` first
// and filtered at the end, so the ranking and the per-member checks apply to each of them alike.
void afterChannelMessage(Service& service, const QString& channelId, const QJsonObject& message)
{
    Database& db = service.db();
    const QString messageId = message.value("id").toString();
    const QString authorId = message.value("authorId").toString();
    const auto channel =
        db.one(QStringLiteral("SELECT server_id, category_id FROM channels WHERE id = ?"), {channelId});
    const auto stored = db.one(QStringLiteral("SELECT seq FROM messages WHERE id = ?"), {messageId});
    if (!channel || !stored)
        return;
    const QString serverId = channel->value(QStringLiteral("server_id")).toString();
    const QString categoryId = channel->value(QStringLiteral("category_id")).toString();

    // Whoever writes has read what came before.
    advanceReadState(db, authorId, channelId, stored->value(QStringLiteral("seq")).toLongLong(), messageId,
                     service.clock().nowIso());

    // Who is called: each user token, the members of each role token, everyone for "@everyone",
    // and those connected for "@here". One notification per person and message, the most direct
    // kind winning. Broadcasts need the right to manage messages, so a member cannot page a whole
    // server. Nobody hears of a channel they cannot view, or of mentions they turned off there.
    const QString content = message.value("content").toString();
    const ServerAccess authorAccess = ServerAccess::load(db, serverId, authorId);
    QHash<QString, QString> kinds; // user id → kind
    const auto call = [&kinds](const QString& userId, const QString& kind) {
        const QString current = kinds.value(userId);
        static const QStringList rank{QStringLiteral("role_tagged"), QStringLiteral("reply_received"),
                                      QStringLiteral("user_tagged")};
        // A person not called yet has no kind and thus index -1, so a first call goes in (0 > -1).
        // A user tag replaces a role tag (2 > 0), while a reply does not replace a user tag (1 > 2
        // is false), so the order of the calls does not matter.
        if (rank.indexOf(kind) > rank.indexOf(current))
            kinds.insert(userId, kind);
    };
    QStringList taggedRoles;
    QRegularExpressionMatchIterator tokens = mentionToken().globalMatch(content);
    while (tokens.hasNext()) {
        const QRegularExpressionMatch match = tokens.next();
        if (match.captured(1).isEmpty())
            call(match.captured(2), QStringLiteral("user_tagged"));
        else
            taggedRoles.append(match.captured(2));
    }
    for (const QString& roleId : taggedRoles) {
        // The server is part of the condition, so a token naming a role of another server calls
        // nobody.
        for (const Row& row :
             db.all(QStringLiteral("SELECT user_id FROM member_roles WHERE server_id = ? AND "
                                   "role_id = ?"),
                    {serverId, roleId}))
            call(row.value(QStringLiteral("user_id")).toString(), QStringLiteral("role_tagged"));
    }
    bool everyone = false;
    bool here = false;
    QRegularExpressionMatchIterator broadcasts = broadcastMention().globalMatch(content);
    while (broadcasts.hasNext()) {
        const QString word = broadcasts.next().captured(1).toLower();
        (word == QLatin1String("everyone") ? everyone : here) = true;
    }
    // Without the right, the words stay in the text as written and call nobody; the other mentions
    // in the message still count.
    if ((everyone || here) && authorAccess.canInChannel(channelId, categoryId, Permission::ManageMessages)) {
        for (const Row& row :
             db.all(QStringLiteral("SELECT user_id FROM members WHERE server_id = ?"), {serverId})) {
            const QString userId = row.value(QStringLiteral("user_id")).toString();
            // Broadcasts use the lowest-ranked kind, so a person who is also tagged by name or
            // replied to gets the more direct one. When both words occur, "@everyone" decides,
            // since it skips the connection test.
            if (everyone || service.hub().isUserConnected(userId))
                call(userId, QStringLiteral("role_tagged"));
        }
    }
    const QJsonValue replyTo = message.value("replyTo");
    if (replyTo.isObject())
        call(replyTo.toObject().value("authorId").toString(), QStringLiteral("reply_received"));

    // Done after all sources have been added, so tagging oneself, holding a tagged role or
    // replying to oneself does not produce a notification.
    kinds.remove(authorId);
    if (kinds.isEmpty())
        return;
    const QString body = previewBody(db, serverId, content);
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
        // This lookup also drops ids that a user token merely spelled out: someone outside the
        // server has no member row.
        const auto member =
            db.one(QStringLiteral("SELECT mentions_enabled FROM members WHERE server_id = ? AND user_id = ?"),
                   {serverId, it.key()});
        if (!member || !member->value(QStringLiteral("mentions_enabled")).toBool() ||
            !canViewChannel(db, it.key(), channelId))
            continue;
        record(service, {it.key(), it.value(), authorId, serverId, channelId, messageId, {}, {}, body, {}});
    }
}

// Each member but the author gets a row for each message, with or without a mention. The kind is
// not in kTagKinds, so it raises only the unread total.
void afterConversationMessage(Service& service, const QString& conversationId, const QJsonObject& message)
{
    Database& db = service.db();
    const QString authorId = message.value("authorId").toString();
    const QString body = previewBody(db, {}, message.value("content").toString());
    for (const Row& row : db.all(QStringLiteral("SELECT user_id FROM conversation_members WHERE "
                                                "conversation_id = ? AND user_id != ?"),
                                 {conversationId, authorId})) {
        NewNotification item;
        item.userId = row.value(QStringLiteral("user_id")).toString();
        item.type = QStringLiteral("conversation_message_received");
        item.actorId = authorId;
        item.conversationId = conversationId;
        // Has a column of its own because conversation messages live in a different table from
        // channel messages.
        item.conversationMessageId = message.value("id").toString();
        item.body = body;
        record(service, item);
    }
}

void notifyConversationMembersAdded(Service& service, const QString& conversationId, const QString& actorId,
                                    const QStringList& added)
{
    for (const QString& userId : added) {
        // The actor may be among those added and needs no notice of their own act.
        if (userId != actorId) {
            NewNotification item;
            item.userId = userId;
            item.type = QStringLiteral("conversation_member_added");
            item.actorId = actorId;
            item.conversationId = conversationId;
            record(service, item);
        }
    }
}

} // namespace nivola::devservice
