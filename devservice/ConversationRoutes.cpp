/*
 * Answers the conversation routes by checking membership, validating the body, writing to the
 * database and then telling the members to fetch again. Routes that name a conversation begin with
 * openConversation, whose scope the later steps rely on. Replies about a conversation are built by
 * summariesJson, so the inbox and single answers have the same shape. Writes are committed before
 * announce, because it reads the member list from the database. Messages are handed to the shared
 * message functions with a MessageLine that names the conversation.
 */
#include "Community.h"
#include "Database.h"
#include "Friendships.h"
#include "Messages.h"
#include "Notifications.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Users.h"
#include "hub/HubServer.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

// Direct and group conversations: the inbox, opening a direct conversation, groups with their
// owner, members and name, and the conversation's messages through the same path as a channel's.
// Every route answers "not found" to someone who is not a member, so outsiders learn nothing.
namespace nivola::devservice {

namespace {

constexpr int kMaxNameLength = 64; // characters (code points) of the trimmed name
// Checked twice: takeUserIds limits the list in a request, and addMembers limits the group that
// would result. With the caller counted, a new group takes up to 99 others.
constexpr int kMaxMembers = 100;   // the owner included

// The statuses a client may be shown; summariesJson reports a stored value outside this list as
// offline.
const QStringList kPresences{QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                             QStringLiteral("offline")};

Response conversationError(int status, const QString& code, const QString& message,
                           const QJsonObject& metadata = {})
{
    return Response::error(status, code, message, metadata);
}

// One answer both for a conversation that does not exist and for one the caller is not in, as
// openConversation cannot tell the two apart.
Response conversationNotFound()
{
    return conversationError(404, QStringLiteral("conversations.not_found"),
                             QStringLiteral("Conversation not found."));
}

Response requestInvalid(const QString& message)
{
    return conversationError(400, QStringLiteral("conversations.request_invalid"), message);
}

// What openConversation learned about the conversation. The row holds only the id, type, name and
// owner selected there, and it is a snapshot: after an update it still shows the old name.
struct ConversationScope
{
    QString id;
    Row conversation;

    [[nodiscard]] bool isGroup() const
    {
        return conversation.value(QStringLiteral("type")).toString() == QLatin1String("group");
    }
    // A direct conversation has no owner. Its NULL reads as an empty text, so this is false there
    // for any real user id.
    [[nodiscard]] bool isOwnedBy(const QString& userId) const
    {
        return conversation.value(QStringLiteral("owner_id")).toString() == userId;
    }
};

// The preamble of every conversation route: the route's `conversationId` names a conversation the
// caller is a member of.
std::optional<Response> openConversation(Service& service, const Request& request, ConversationScope& scope)
{
    const QString id = request.param(QStringLiteral("conversationId"));
    // The join settles existence and membership in one query. The user id is bound first because
    // its placeholder, in the join, comes before the one in WHERE.
    const auto row = service.db().one(
        QStringLiteral(
            "SELECT c.id, c.type, c.name, c.owner_id FROM conversations c JOIN conversation_members m "
            "ON m.conversation_id = c.id AND m.user_id = ? WHERE c.id = ?"),
        {request.userId, id});
    if (!row)
        return conversationNotFound();
    // The scope is filled only on success, so handlers must return the refusal before using it.
    scope.id = id;
    scope.conversation = *row;
    return std::nullopt;
}

// Ordered by position, the order in which people were added; a group's creator comes first.
QStringList memberIds(Database& db, const QString& conversationId)
{
    QStringList ids;
    for (const Row& row : db.all(QStringLiteral("SELECT user_id FROM conversation_members WHERE "
                                                "conversation_id = ? ORDER BY position"),
                                 {conversationId}))
        ids << row.value(QStringLiteral("user_id")).toString();
    return ids;
}

// Summaries of the conversations that `filter`, a fixed condition on "conversations c", selects,
// newest activity first (the order the inbox shows): two statements however many there are.
QJsonArray summariesJson(Database& db, const QString& filter, const QVariantList& values)
{
    // Members are collected per conversation first, so that the second statement can pick them up
    // by id without a query for each conversation.
    QHash<QString, QJsonArray> members;
    // `filter` becomes part of the SQL text, so it must be a fixed condition and bring its data
    // through `values`. Both statements name the conversations table `c`, which lets the same
    // filter and values serve both.
    for (const Row& member : db.all(
             QStringLiteral("SELECT m.conversation_id, m.user_id, u.username, u.display_name, u.avatar_url, "
                            "u.status, (c.type = 'group' AND c.owner_id = m.user_id) AS is_owner FROM "
                            "conversation_members m JOIN users u ON u.id = m.user_id JOIN conversations c ON "
                            "c.id = m.conversation_id WHERE %1 ORDER BY m.conversation_id, m.position")
                 .arg(filter),
             values)) {
        const QString status = member.value(QStringLiteral("status")).toString();
        // The map creates an empty array the first time an id appears, and appending keeps the
        // position order of the query. `is_owner` also tests the type, so nobody in a direct
        // conversation is marked as owner.
        members[member.value(QStringLiteral("conversation_id")).toString()].append(QJsonObject{
            {"userId", member.value(QStringLiteral("user_id")).toString()},
            {"username", member.value(QStringLiteral("username")).toString()},
            {"displayName", member.value(QStringLiteral("display_name")).toString()},
            {"avatarUrl", textOrNull(member.value(QStringLiteral("avatar_url")))},
            {"status", kPresences.contains(status) ? status : QStringLiteral("offline")},
            {"isOwner", member.value(QStringLiteral("is_owner")).toBool()},
        });
    }

    QJsonArray summaries;
    // The subquery finds the newest message that is not deleted, and the left joins keep
    // conversations without one. Sorting uses that message's time and falls back to `updated_at`
    // only when there is none: a group last written in at 10:00 and renamed at 12:00 still sorts
    // by 10:00. The id settles ties, so the order stays stable.
    for (const Row& row :
         db.all(QStringLiteral(
                    "SELECT c.id, c.type, c.name, c.updated_at, lm.author_id, lm.content, lm.created_at "
                    "AS last_at, lu.username, lu.display_name, lu.avatar_url FROM conversations c "
                    "LEFT JOIN conversation_messages lm ON lm.seq = (SELECT seq FROM "
                    "conversation_messages WHERE conversation_id = c.id AND is_deleted = 0 ORDER BY "
                    "seq DESC LIMIT 1) LEFT JOIN users lu ON lu.id = lm.author_id WHERE %1 "
                    "ORDER BY COALESCE(lm.created_at, c.updated_at) DESC, c.id")
                    .arg(filter),
                values)) {
        const QString id = row.value(QStringLiteral("id")).toString();
        // `last_at` is NULL only when the join found no message, which makes it the test for a
        // preview.
        const bool hasLast = !row.value(QStringLiteral("last_at")).isNull();
        summaries.append(QJsonObject{
            {"id", id},
            {"type", row.value(QStringLiteral("type")).toString()},
            {"name", textOrNull(row.value(QStringLiteral("name")))},
            {"members", members.value(id)},
            {"lastMessage",
             hasLast ? QJsonValue(QJsonObject{
                           {"authorId", row.value(QStringLiteral("author_id")).toString()},
                           {"authorDisplayName", row.value(QStringLiteral("display_name")).toString()},
                           {"authorAvatarUrl", textOrNull(row.value(QStringLiteral("avatar_url")))},
                           {"authorUsername", row.value(QStringLiteral("username")).toString()},
                           {"content", row.value(QStringLiteral("content")).toString()},
                       })
                     : QJsonValue(QJsonValue::Null)},
            {"lastMessageAt", textOrNull(row.value(QStringLiteral("last_at")))},
            {"updatedAt", row.value(QStringLiteral("updated_at")).toString()},
        });
    }
    return summaries;
}

// Runs the inbox query for one conversation, so both give the same fields. It does not check
// membership; callers must have done so or have just created the conversation. An unknown id gives
// an empty object.
QJsonObject summaryJson(Database& db, const QString& conversationId)
{
    const QJsonArray found = summariesJson(db, QStringLiteral("c.id = ?"), {conversationId});
    return found.isEmpty() ? QJsonObject{} : found.first().toObject();
}

// Tells every member's connections that the conversation changed; their clients fetch it again.
// Members only: the event goes to users, never to a group someone else could be in.
void announce(Service& service, const QString& conversationId)
{
    // The list is read at the time of the call, so people added just before are told as well,
    // provided their rows are already written.
    for (const QString& userId : memberIds(service.db(), conversationId))
        service.hub().sendToUser(userId, QStringLiteral("ConversationUpdated"),
                                 QJsonArray{QJsonObject{{"conversationId", conversationId}}});
}

// A group name: text or null, trimmed, no control characters, at most kMaxNameLength characters.
// Blank means no name.
std::optional<Response> takeName(const QJsonValue& value, QString& name)
{
    // Cleared first, so an empty `name` after success means that no name was given.
    name.clear();
    // A missing field and an explicit null look the same to the caller; a route that must tell
    // them apart has to test for the field itself.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        return requestInvalid(QStringLiteral("name must be text or null."));
    // Trimmed before the checks, so spaces at the ends do not count towards the limit and a line
    // break at the end is removed rather than refused.
    name = value.toString().trimmed();
    // Counts code points instead of QString's UTF-16 units: 64 emoji that take two units each make
    // a length of 128 but count as 64 and pass.
    const QList<uint> characters = name.toUcs4();
    for (const uint c : characters) {
        // Refuses the characters below U+0020 and the delete character. After trimming, a line
        // break can only be inside the name, so "a\nb" is refused while "ab\n" has already become
        // "ab".
        if (c < 0x20 || c == 0x7F)
            return conversationError(400, QStringLiteral("conversations.name_invalid"),
                                     QStringLiteral("A group name cannot contain control characters."));
    }
    if (characters.size() > kMaxNameLength)
        return conversationError(
            400, QStringLiteral("conversations.name_invalid"),
            QStringLiteral("A group name can have at most %1 characters.").arg(kMaxNameLength),
            {{"maxLength", kMaxNameLength}});
    return std::nullopt;
}

// A list of user ids that all exist, in their given order, without repeats and without the caller.
std::optional<Response> takeUserIds(Database& db, const QJsonValue& value, const QString& callerId,
                                    QStringList& ids)
{
    // The result is appended to `ids`, so callers pass an empty list. An empty array is accepted
    // here; whether that is enough is for the caller to decide.
    if (!value.isArray())
        return requestInvalid(QStringLiteral("The user ids must be a list."));
    // The set answers whether an id was met before, while `ids` keeps the order of the request.
    QSet<QString> seen;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isString() || entry.toString().isEmpty())
            return requestInvalid(QStringLiteral("Every user id must be a non-empty text."));
        const QString id = entry.toString();
        // Repeats and the caller are dropped quietly: for caller A, the list [B, A, C, B] becomes
        // [B, C].
        if (id == callerId || seen.contains(id))
            continue;
        seen.insert(id);
        ids << id;
    }
    // Checked before looking anyone up, so a huge list costs nothing.
    if (ids.size() + 1 > kMaxMembers)
        return conversationError(400, QStringLiteral("conversations.member_limit"),
                                 QStringLiteral("A group can have at most %1 members.").arg(kMaxMembers),
                                 {{"maxMembers", kMaxMembers}});
    // Stops at the first unknown user. `ids` is then still filled, so a caller must not use it
    // after a refusal.
    for (const QString& id : std::as_const(ids)) {
        if (!findUser(db, id))
            return conversationError(404, QStringLiteral("conversations.user_not_found"),
                                     QStringLiteral("The user could not be found."));
    }
    return std::nullopt;
}

// Also the answer when the list held nobody but the caller, since takeUserIds has removed that id
// by then.
Response membersRequired()
{
    return conversationError(400, QStringLiteral("conversations.members_required"),
                             QStringLiteral("Choose at least one other person."));
}

// Writes a conversation and its members together and returns the new id. A direct conversation
// passes a key and neither name nor owner; a group passes an owner and no key. Announcing it is
// left to the caller.
QString createConversation(Service& service, const QString& type, const QString& name, const QString& ownerId,
                           const QString& directKey, const QStringList& members)
{
    // An empty text is stored as NULL, so a group has no direct key that a lookup could match.
    const auto orNull = [](const QString& text) {
        return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    };
    Database& db = service.db();
    const QString id = newId();
    // Read once, so the creation, update and joining times of a new conversation are identical.
    const QString now = service.clock().nowIso();
    // Both tables change in one transaction, so no conversation is left behind without its
    // members.
    db.begin();
    db.exec(QStringLiteral("INSERT INTO conversations (id, type, name, owner_id, direct_key, created_at, "
                           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, type, orNull(name), orNull(ownerId), orNull(directKey), now, now});
    // The place in the list becomes the stored position. Callers put the creator first, who so
    // gets position 0.
    for (int i = 0; i < members.size(); ++i)
        db.exec(
            QStringLiteral("INSERT INTO conversation_members (conversation_id, user_id, position, joined_at) "
                           "VALUES (?, ?, ?, ?)"),
            {id, members[i], i, now});
    db.commit();
    return id;
}

// The two members' ids in a fixed order: the same pair always gives the same key.
QString directKey(const QString& a, const QString& b)
{
    // For ids "a1" and "b2" both argument orders give "a1:b2", so it does not matter who opens the
    // conversation first.
    return a < b ? a + QLatin1Char(':') + b : b + QLatin1Char(':') + a;
}

// Whether `senderId` may start a direct conversation with `target`: never across a block, and
// someone who takes direct messages from friends only takes none from a stranger.
bool acceptsDirectMessagesFrom(Database& db, const Row& target, const QString& senderId)
{
    const QString targetId = target.value(QStringLiteral("id")).toString();
    // Comes first because a block outweighs both friendship and an open setting.
    if (blockedEitherWay(db, targetId, senderId))
        return false;
    // The friendship is looked up only when the target does not take messages from everyone.
    return target.value(QStringLiteral("allow_dms_from_non_friends")).toBool() ||
           areFriends(db, targetId, senderId);
}

// A direct conversation carries no new message across a block, whichever side blocked.
std::optional<Response> refuseBlockedDirect(Database& db, const ConversationScope& scope,
                                            const QString& senderId)
{
    // Blocks count in direct conversations only; two people who blocked each other can both still
    // write in a shared group.
    if (scope.isGroup())
        return std::nullopt;
    for (const QString& other : memberIds(db, scope.id)) {
        if (other != senderId && blockedEitherWay(db, other, senderId))
            return conversationError(403, QStringLiteral("messages.direct_message_blocked"),
                                     QStringLiteral("This user is not accepting messages from you."));
    }
    return std::nullopt;
}

// The filter uses a subquery on the caller's memberships instead of a condition on the joined
// member rows. Such a condition would cut each conversation's member list down to the caller
// alone.
Response listConversations(Service& service, Request& request)
{
    return Response::json(
        summariesJson(service.db(),
                      QStringLiteral("c.id IN (SELECT conversation_id FROM conversation_members "
                                     "WHERE user_id = ?)"),
                      {request.userId}));
}

Response getConversation(Service& service, Request& request)
{
    ConversationScope scope;
    if (auto refused = openConversation(service, request, scope))
        return *refused;
    return Response::json(summaryJson(service.db(), scope.id));
}

// Returns the pair's conversation, creating it on the first call. Repeating the request gives the
// same conversation and sends no further event.
Response openDirect(Service& service, Request& request)
{
    Database& db = service.db();
    const QString targetId = request.param(QStringLiteral("userId"));
    // Tested before the key is made, because a key of two equal ids would stand for a conversation
    // with oneself.
    if (targetId == request.userId)
        return conversationError(400, QStringLiteral("conversations.target_invalid"),
                                 QStringLiteral("A direct conversation needs another person."));
    const auto target = findUser(db, targetId);
    if (!target)
        return conversationError(404, QStringLiteral("conversations.user_not_found"),
                                 QStringLiteral("The user could not be found."));
    // An existing conversation is returned before the target's settings are looked at. After a
    // block or a changed setting the pair can still open and read it; new messages across a block
    // are refused in sendMessage.
    const QString key = directKey(request.userId, targetId);
    if (const auto existing =
            db.one(QStringLiteral("SELECT id FROM conversations WHERE direct_key = ?"), {key}))
        return Response::json(summaryJson(db, existing->value(QStringLiteral("id")).toString()));
    if (!acceptsDirectMessagesFrom(db, *target, request.userId))
        return conversationError(403, QStringLiteral("messages.direct_message_blocked"),
                                 QStringLiteral("This user is not accepting messages from you."));
    // No name and no owner: a direct conversation belongs to both sides equally.
    const QString id =
        createConversation(service, QStringLiteral("direct"), {}, {}, key, {request.userId, targetId});
    // Goes to both people, so the new conversation can appear in the other person's inbox without
    // a reload.
    announce(service, id);
    return Response::json(summaryJson(db, id));
}

// Checks the name and the people completely before anything is written, so a refused request
// leaves no half-made group.
Response createGroup(Service& service, Request& request)
{
    Database& db = service.db();
    QString name;
    if (auto refused = takeName(request.json.value("name"), name))
        return *refused;
    QStringList others;
    if (auto refused = takeUserIds(db, request.json.value("memberUserIds"), request.userId, others))
        return *refused;
    if (others.isEmpty())
        return membersRequired();
    // The caller comes first in the list, and so holds position 0 as the owner.
    const QString id = createConversation(service, QStringLiteral("group"), name, request.userId, {},
                                          QStringList{request.userId} + others);
    announce(service, id);
    return Response::json(summaryJson(db, id));
}

// Has three outcomes: a direct conversation leads to a new group, a group gains members or a name,
// or nothing changes and the present summary is returned.
Response addMembers(Service& service, Request& request)
{
    ConversationScope scope;
    if (auto refused = openConversation(service, request, scope))
        return *refused;
    // A group grows only by its owner; anyone in a direct conversation may turn it into a group.
    if (scope.isGroup() && !scope.isOwnedBy(request.userId))
        return forbidden();
    Database& db = service.db();
    QString name;
    if (auto refused = takeName(request.json.value("name"), name))
        return *refused;
    QStringList requested;
    if (auto refused = takeUserIds(db, request.json.value("userIds"), request.userId, requested))
        return *refused;
    if (requested.isEmpty())
        return membersRequired();
    // People who are already members are left out without an error, so repeating a request does no
    // harm.
    const QStringList present = memberIds(db, scope.id);
    QStringList added;
    for (const QString& id : std::as_const(requested)) {
        if (!present.contains(id))
            added << id;
    }
    // Counts only those who are really new: with 98 present and 5 requested, of whom 3 are already
    // in, the total is exactly 100 and passes. The check in takeUserIds could not know this, as it
    // sees only the request.
    if (present.size() + added.size() > kMaxMembers)
        return conversationError(400, QStringLiteral("conversations.member_limit"),
                                 QStringLiteral("A group can have at most %1 members.").arg(kMaxMembers),
                                 {{"maxMembers", kMaxMembers}});

    if (!scope.isGroup()) {
        // The direct conversation stays as it is; the people in it and the new ones get a new group
        // that the caller owns.
        if (added.isEmpty())
            return Response::json(summaryJson(db, scope.id));
        // The caller moves to the front as owner and the others keep their order. With [B, A]
        // present, caller A and C added, the new group is [A, B, C].
        QStringList members{request.userId};
        for (const QString& id : present) {
            if (id != request.userId)
                members << id;
        }
        const QString id =
            createConversation(service, QStringLiteral("group"), name, request.userId, {}, members + added);
        // Uses the new group's id, not the route's: the members of the direct conversation hear of
        // the group, while their old conversation is unchanged.
        announce(service, id);
        return Response::json(summaryJson(db, id));
    }

    // An empty or missing name means "keep the present one" here; clearing a name is possible only
    // through updateConversation.
    const bool renamed =
        !name.isEmpty() && name != scope.conversation.value(QStringLiteral("name")).toString();
    // With nobody new and the same name there is no write and no event, and `updated_at` stays as
    // it was.
    if (added.isEmpty() && !renamed)
        return Response::json(summaryJson(db, scope.id));
    const QString now = service.clock().nowIso();
    // Continues from the highest position rather than the number of members: with positions 0, 1
    // and 3 the next is 4, whereas counting would give 3 a second time. An aggregate without GROUP
    // BY answers one row, so the result is read without a check.
    const int next = db.one(QStringLiteral("SELECT COALESCE(MAX(position), -1) + 1 AS next FROM "
                                           "conversation_members WHERE conversation_id = ?"),
                            {scope.id})
                         ->value(QStringLiteral("next"))
                         .toInt();
    // Members, name and `updated_at` change together, so a reader of the database never meets the
    // new people beside the old name.
    db.begin();
    for (int i = 0; i < added.size(); ++i)
        db.exec(
            QStringLiteral("INSERT INTO conversation_members (conversation_id, user_id, position, joined_at) "
                           "VALUES (?, ?, ?, ?)"),
            {scope.id, added[i], next + i, now});
    if (renamed)
        db.exec(QStringLiteral("UPDATE conversations SET name = ? WHERE id = ?"), {name, scope.id});
    db.exec(QStringLiteral("UPDATE conversations SET updated_at = ? WHERE id = ?"), {now, scope.id});
    db.commit();
    // After the commit, so the member list that announce reads includes the people just added.
    announce(service, scope.id);
    // `added` is empty here when the request only changed the name.
    notifyConversationMembersAdded(service, scope.id, request.userId, added);
    return Response::json(summaryJson(db, scope.id));
}

// Sets or clears a group's name, for its owner only.
Response updateConversation(Service& service, Request& request)
{
    ConversationScope scope;
    if (auto refused = openConversation(service, request, scope))
        return *refused;
    // Tested before ownership: a direct conversation has no owner, so the next check would answer
    // "forbidden" and hide the real reason.
    if (!scope.isGroup())
        return conversationError(400, QStringLiteral("conversations.group_required"),
                                 QStringLiteral("Only a group conversation has a name."));
    if (!scope.isOwnedBy(request.userId))
        return forbidden();
    // takeName treats a missing field like null, so without this check a body that omits the name
    // would clear it.
    if (!request.json.contains("name"))
        return requestInvalid(QStringLiteral("name is required (null clears it)."));
    QString name;
    if (auto refused = takeName(request.json.value("name"), name))
        return *refused;
    Database& db = service.db();
    // A NULL name reads as empty text, so clearing a name that is not set also counts as no change
    // and sends no event.
    if (name == scope.conversation.value(QStringLiteral("name")).toString())
        return Response::json(summaryJson(db, scope.id));
    // An empty name goes in as NULL, just as createConversation stores it, so "no name" has one
    // form in the table.
    db.exec(QStringLiteral("UPDATE conversations SET name = ?, updated_at = ? WHERE id = ?"),
            {name.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(name),
             service.clock().nowIso(), scope.id});
    announce(service, scope.id);
    return Response::json(summaryJson(db, scope.id));
}

// Checks membership and leaves paging to the function shared with channels. Blocks are not
// consulted, so the history of a direct conversation stays readable across one.
Response listMessages(Service& service, Request& request)
{
    ConversationScope scope;
    if (auto refused = openConversation(service, request, scope))
        return *refused;
    return messagePage(service, request, MessageLine::conversation(scope.id));
}

// Differs from listMessages in asking for the window around the message that the route names.
Response messageContext(Service& service, Request& request)
{
    ConversationScope scope;
    if (auto refused = openConversation(service, request, scope))
        return *refused;
    return messageWindow(service, request, MessageLine::conversation(scope.id));
}

// Each check may end the request before anything is stored: membership, then blocks, then the
// content, then the sender's pace.
Response sendMessage(Service& service, Request& request)
{
    ConversationScope scope;
    if (auto refused = openConversation(service, request, scope))
        return *refused;
    if (auto refused = refuseBlockedDirect(service.db(), scope, request.userId))
        return *refused;
    const MessageLine line = MessageLine::conversation(scope.id);
    NewMessage message;
    if (auto refused = takeNewMessage(service.db(), line, request.json, message))
        return *refused;
    // Comes after the content check, so a message refused as invalid does not reach the burst
    // check.
    if (auto refused = checkBurst(service, request.userId))
        return *refused;
    // Returns the stored message as JSON, which is sent back to the sender unchanged.
    const QJsonObject record =
        postMessage(service, line, request.userId, message.content, message.replyToId, message.linkPreview);
    // The inbox of every member shows the newest message and orders by it.
    announce(service, scope.id);
    return Response::json(record);
}

// Edits and deletions of the newest message change the inbox preview; older ones do not.
Response changeMessage(Service& service, Request& request, bool deleting)
{
    ConversationScope scope;
    if (auto refused = openConversation(service, request, scope))
        return *refused;
    const MessageLine line = MessageLine::conversation(scope.id);
    // Must be read before the change. If the newest message m7 is deleted first, m6 becomes the
    // newest, the comparison fails and the members' previews would go on showing m7.
    const bool newest = newestMessageId(service.db(), line) == request.param(QStringLiteral("messageId"));
    // Only the author changes a message here: nobody manages another's words in a conversation.
    Response response =
        deleting ? deleteMessage(service, request, line, false) : editMessage(service, request, line);
    // A refused edit or deletion changed nothing, so the members are told only when the status is
    // below 300.
    if (newest && response.status < 300)
        announce(service, scope.id);
    return response;
}

// The router binds handlers that take just the service and the request, so the edit and delete
// variants of changeMessage each need a function of their own.
Response editConversationMessage(Service& service, Request& request)
{
    return changeMessage(service, request, false);
}

Response deleteConversationMessage(Service& service, Request& request)
{
    return changeMessage(service, request, true);
}

} // namespace

// These routes require a signed-in user, and the handlers depend on it: `request.userId` decides
// membership, ownership and authorship.
void registerConversationRoutes(Router& router, Service& service)
{
    // Saves repeating the service in each registration. The lambda holds it by reference and is
    // used only within this function.
    const auto bind = [&service](auto handler) { return bound(service, handler); };
    const QString base = QStringLiteral("/api/conversations");
    const QString one = base + QStringLiteral("/{conversationId}");
    const QString messages = one + QStringLiteral("/messages");
    router.add("GET", base, Access::User, bind(listConversations));
    // The fixed paths come before the conversation id would take their place.
    router.add("POST", base + QStringLiteral("/group"), Access::User, bind(createGroup));
    router.add("POST", base + QStringLiteral("/direct/{userId}"), Access::User, bind(openDirect));
    router.add("GET", one, Access::User, bind(getConversation));
    router.add("PATCH", one, Access::User, bind(updateConversation));
    router.add("POST", one + QStringLiteral("/members"), Access::User, bind(addMembers));
    router.add("GET", messages, Access::User, bind(listMessages));
    router.add("POST", messages, Access::User, bind(sendMessage));
    router.add("GET", messages + QStringLiteral("/{messageId}/context"), Access::User, bind(messageContext));
    router.add("PATCH", messages + QStringLiteral("/{messageId}"), Access::User,
               bind(editConversationMessage));
    router.add("DELETE", messages + QStringLiteral("/{messageId}"), Access::User,
               bind(deleteConversationMessage));
}

} // namespace nivola::devservice
