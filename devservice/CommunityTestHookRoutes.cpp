/*
 * Writes community rows straight into the database for tests and answers with the new ids, or with
 * 204 where rows are only changed. The registered handlers take the JSON body, look up the rows it
 * names and then write through the service's shared Database. A server has to exist before
 * invites, roles or rules can be added to it, and a role before a member can hold it. Handlers
 * that change what a member may see finish by having the hub groups and the voice rooms checked
 * again.
 */
#include "Community.h"
#include "Database.h"
#include "Router.h"
#include "Routes.h"
#include "Service.h"
#include "Users.h"
#include "VoiceRooms.h"
#include "hub/HubServer.h"

#include <QDateTime>
#include <QJsonArray>

// Test surface for communities: a server with chosen members and text channels in one call, so
// tests of other areas need not walk the whole creation flow; invite codes, roles, member roles
// and permission rules without the flows that will make them.
//
//   POST /__test/servers       {"ownerId", "name"?, "memberIds"?: [], "textChannels"?: n,
//                              "generatedMembers"?: n (new users who cannot sign in, some online)}
//                              -> {"serverId", "channelIds"}
//   POST /__test/invites       {"serverId", "code"?, "expiresInHours"? (negative: expired),
//                              "maxUses"?} -> {"code"}; a chosen code that is taken answers 409
//   POST /__test/roles         {"serverId", "name", "permissions": [names], "position"?,
//                              "colorHex"?, "displaySeparately"?} -> {"roleId"}
//   PUT  /__test/member-roles  {"serverId", "userId", "roleIds": []} -> 204 (replaces them)
//   POST /__test/overrides     {"serverId", "channelId" | "categoryId", "targetType" ("Everyone",
//                              "Role", "Member"), "targetRoleId"?, "targetUserId"?,
//                              "allow": [names], "deny": [names]} -> {"id"}
//   PUT  /__test/texts         {"users"?: [{"id", "displayName"?, "username"?}],
//                              "servers"?: [{"id", "name"}], "categories"?: [{"id", "name"}],
//                              "channels"?: [{"id", "name"?, "topic"?}], "roles"?: [{"id", "name"}]}
//                              -> 204; sets the texts as given, past every rule the real routes
//                              apply, so that views can be shown hostile names. 404 names the
//                              first id that is not there (nothing is changed then).
namespace nivola::devservice {

namespace {

// Creates the server row and its default role first, then members and channels in one transaction.
// Member ids gather in one list, chosen ones before generated ones, and a single loop turns that
// list into member rows.
Response createServer(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    const QString ownerId = body.value("ownerId").toString();
    // The owner is looked up before the first write, so an unknown owner leaves nothing behind.
    if (!findUser(service.db(), ownerId))
        return Response::error(404, QStringLiteral("test.user_not_found"), QStringLiteral("No such user."));
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString serverId = newId();
    Database& db = service.db();
    // The default name applies when `name` is missing or not text; an empty text is stored as
    // given.
    db.exec(QStringLiteral("INSERT INTO servers (id, name, owner_id, created_at) VALUES (?, ?, ?, ?)"),
            {serverId, body.value("name").toString(QStringLiteral("Test server")), ownerId, now});
    createDefaultRole(db, serverId);
    // The owner starts the list, so the owner gets a member row too and is not added again when
    // `memberIds` repeats the id.
    QStringList members{ownerId};
    for (const QJsonValue& id : body.value("memberIds").toArray()) {
        // Repeated and unknown ids are passed over without an error. With owner A and `memberIds`
        // [A, B, B, X], where X does not exist, the list ends as [A, B].
        if (!members.contains(id.toString()) && findUser(db, id.toString()))
            members << id.toString();
    }
    // One transaction: thousands of rows for the scale checks.
    db.begin();
    // A missing or non-numeric count reads as 0, and with 0 or a negative number the loop does not
    // run.
    const int generated = body.value("generatedMembers").toInt(0);
    for (int i = 0; i < generated; ++i) {
        const QString userId = newId();
        // The index keeps names apart within one call, and the piece of the fresh id keeps them
        // apart between calls.
        const QString username = QStringLiteral("uye_%1_%2").arg(i).arg(userId.left(6));
        // Every third user is online, starting with the first: of 7 generated users, indexes 0, 3
        // and 6 are online and the other four offline. The display name counts from 1, while the
        // username uses the index from 0.
        db.exec(QStringLiteral("INSERT INTO users (id, username, email, display_name, password_hash, status, "
                               "created_at) VALUES (?, ?, ?, ?, '!', ?, ?)"),
                {userId, username, username + QStringLiteral("@members.test"),
                 QStringLiteral("Üye %1").arg(i + 1),
                 i % 3 == 0 ? QStringLiteral("online") : QStringLiteral("offline"), now});
        // No check for repeats is needed here, because the id was made a moment ago.
        members << userId;
    }
    // This runs after the generated users are inserted, so each member row points to a user that
    // is already there. All of them share one `joined_at`.
    for (const QString& userId : members)
        db.exec(QStringLiteral("INSERT INTO members (server_id, user_id, joined_at) VALUES (?, ?, ?)"),
                {serverId, userId, now});
    QJsonArray channelIds;
    // Without a count the server gets one text channel; an explicit 0 gives none and an empty
    // `channelIds`.
    const int textChannels = body.value("textChannels").toInt(1);
    for (int i = 0; i < textChannels; ++i) {
        const QString channelId = newId();
        // Names count from 1 and positions from 0: with `textChannels` 3 the channels are kanal-1
        // to kanal-3 at positions 0 to 2. No category is set, so they sit at the server's top
        // level.
        db.exec(QStringLiteral(
                    "INSERT INTO channels (id, server_id, name, type, position) VALUES (?, ?, ?, 'text', ?)"),
                {channelId, serverId, QStringLiteral("kanal-%1").arg(i + 1), i});
        channelIds.append(channelId);
    }
    db.commit();
    return Response::json(QJsonObject{{"serverId", serverId}, {"channelIds", channelIds}});
}

// Adds an invite in the name of the server's owner, since the request carries no signed-in user to
// be its creator.
Response createInvite(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    Database& db = service.db();
    // Selects the owner rather than a bare 1 because the same row supplies `creator_id` below.
    const auto server = db.one(QStringLiteral("SELECT owner_id FROM servers WHERE id = ?"),
                               {body.value("serverId").toString()});
    if (!server)
        return Response::error(404, QStringLiteral("test.server_not_found"),
                               QStringLiteral("No such server."));
    // A fresh code stands in when `code` is missing or not text. An explicit empty text is kept,
    // and the next check refuses it.
    const QString code = body.value("code").toString(newInviteCode());
    if (code.isEmpty() || db.one(QStringLiteral("SELECT 1 FROM invites WHERE code = ?"), {code}))
        return Response::error(409, QStringLiteral("test.invite_code_taken"),
                               QStringLiteral("The code is empty or taken."));
    // Kept as JSON values so that a missing number can be told from a 0: the first is stored as
    // NULL, the second as a real limit.
    const QJsonValue hours = body.value("expiresInHours");
    const QJsonValue maxUses = body.value("maxUses");
    // Hours may be fractional or negative: 1.5 becomes 5400 seconds from now, and -1 a time 3600
    // seconds in the past, which gives an invite that has already expired. The empty typed
    // QVariants bind as NULL.
    db.exec(QStringLiteral(
                "INSERT INTO invites (id, code, server_id, creator_id, expires_at, max_uses, created_at) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {newId(), code, body.value("serverId").toString(), server->value(QStringLiteral("owner_id")),
             hours.isDouble() ? QVariant(QDateTime::currentDateTimeUtc()
                                             .addSecs(qint64(hours.toDouble() * 3600))
                                             .toString(Qt::ISODateWithMs))
                              : QVariant(QMetaType::fromType<QString>()),
             maxUses.isDouble() ? QVariant(maxUses.toInt()) : QVariant(QMetaType::fromType<int>()),
             nowIso()});
    return Response::json(QJsonObject{{"code", code}});
}

// Reads a JSON list as texts. Anything but a list gives an empty result, and an entry that is not
// text becomes an empty string instead of being dropped, so later checks still meet it.
QStringList names(const QJsonValue& list)
{
    QStringList result;
    for (const QJsonValue& value : list.toArray())
        result << value.toString();
    return result;
}

Response invalid(const QString& message)
{
    return Response::error(400, QStringLiteral("test.request_invalid"), message);
}

// Adds a role to an existing server, above its present roles unless the body names a position.
Response createRole(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    Database& db = service.db();
    const QString serverId = body.value("serverId").toString();
    if (!db.one(QStringLiteral("SELECT 1 FROM servers WHERE id = ?"), {serverId}))
        return Response::error(404, QStringLiteral("test.server_not_found"),
                               QStringLiteral("No such server."));
    if (body.value("name").toString().isEmpty())
        return invalid(QStringLiteral("A role needs a name."));
    // MAX without GROUP BY answers one row even when the server has no roles, so `top` can be read
    // without a check. Its value is then NULL, which reads as 0.
    const auto top =
        db.one(QStringLiteral("SELECT MAX(position) AS top FROM roles WHERE server_id = ?"), {serverId});
    const QString id = newId();
    // Without a `position` the role goes one above the highest: with a top of 4 it gets 5.
    // Permission names become a PermissionSet first and then the stored form. A missing `colorHex`
    // is stored as NULL, and a missing `displaySeparately` as false.
    db.exec(QStringLiteral("INSERT INTO roles (id, server_id, name, color_hex, position, permissions, "
                           "display_separately, mentionable) VALUES (?, ?, ?, ?, ?, ?, ?, 1)"),
            {id, serverId, body.value("name").toString(),
             body.value("colorHex").isString() ? QVariant(body.value("colorHex").toString())
                                               : QVariant(QMetaType::fromType<QString>()),
             body.value("position").toInt(top->value(QStringLiteral("top")).toInt() + 1),
             permissions::toStored(permissions::fromNames(names(body.value("permissions")))),
             body.value("displaySeparately").toBool()});
    return Response::json(QJsonObject{{"roleId", id}});
}

// Swaps the member's roles for the given list by deleting and inserting again. An empty or missing
// `roleIds` therefore leaves the member with no roles of their own.
Response setMemberRoles(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    Database& db = service.db();
    const QString serverId = body.value("serverId").toString();
    const QString userId = body.value("userId").toString();
    if (!db.one(QStringLiteral("SELECT 1 FROM members WHERE server_id = ? AND user_id = ?"),
                {serverId, userId}))
        return Response::error(404, QStringLiteral("test.member_not_found"),
                               QStringLiteral("No such member."));
    // The deletion and the insertions belong together: if a later role is refused, the member must
    // get the old roles back.
    db.begin();
    db.exec(QStringLiteral("DELETE FROM member_roles WHERE server_id = ? AND user_id = ?"),
            {serverId, userId});
    for (const QString& roleId : names(body.value("roleIds"))) {
        // The role has to belong to this server and must not be the default role. An id from
        // another server fails here just like one that does not exist.
        if (!db.one(QStringLiteral(
                        "SELECT 1 FROM roles WHERE id = ? AND server_id = ? AND is_system_default = 0"),
                    {roleId, serverId})) {
            // Has to come before the return; otherwise the deletion would stay pending in an open
            // transaction on the shared database.
            db.rollback();
            return invalid(QStringLiteral("A role is not one of the server's own."));
        }
        db.exec(QStringLiteral("INSERT INTO member_roles (server_id, user_id, role_id) VALUES (?, ?, ?)"),
                {serverId, userId, roleId});
    }
    // Committed before the rechecks, so that they work from the new roles.
    db.commit();
    // A role taken away may take the sight of channels, or the right to be in a voice one, with it.
    service.hub().recheckGroups();
    // Covers the whole server rather than this member alone, as the call is given just the
    // server's id.
    recheckServerVoice(service, serverId);
    return Response::noContent();
}

// Adds one permission rule for a channel or a category. The shape of the request is checked here,
// while the existence of the target role or user is left to the insert.
Response createOverride(Service& service, Request& request)
{
    const QJsonObject& body = request.json;
    Database& db = service.db();
    const QString serverId = body.value("serverId").toString();
    const QString channelId = body.value("channelId").toString();
    const QString categoryId = body.value("categoryId").toString();
    const QString type = body.value("targetType").toString();
    const QString roleId = body.value("targetRoleId").toString();
    const QString userId = body.value("targetUserId").toString();
    // The two sides are equal when both ids are missing or both are given, so what passes is
    // exactly one of them.
    if (channelId.isEmpty() == categoryId.isEmpty())
        return invalid(QStringLiteral("A rule belongs to one channel or one category."));
    // Both lookups include the server id, so a channel or category of another server counts as not
    // found.
    const bool placeFound =
        channelId.isEmpty()
            ? db.one(QStringLiteral("SELECT 1 FROM categories WHERE id = ? AND server_id = ?"),
                     {categoryId, serverId})
                  .has_value()
            : db.one(QStringLiteral("SELECT 1 FROM channels WHERE id = ? AND server_id = ?"),
                     {channelId, serverId})
                  .has_value();
    if (!placeFound)
        return invalid(QStringLiteral("The channel or category is not the server's."));
    // Everyone needs no target id; Role and Member each need their own. The comparison is exact,
    // so "role" in lower case is refused.
    if (!(type == QLatin1String("Everyone") || (type == QLatin1String("Role") && !roleId.isEmpty()) ||
          (type == QLatin1String("Member") && !userId.isEmpty())))
        return invalid(
            QStringLiteral("targetType is Everyone, Role with targetRoleId, or Member with targetUserId."));
    // Turns an empty text into a typed null, so the unused column holds NULL and not an empty id.
    const auto orNull = [](const QString& text) {
        return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
    };
    // Positions run over all rules of the server, not per channel. The -1 makes the first rule
    // land on 0; with a highest position of 4 the next is 5.
    const auto top =
        db.one(QStringLiteral(
                   "SELECT COALESCE(MAX(position), -1) AS top FROM permission_overrides WHERE server_id = ?"),
               {serverId});
    const QString id = newId();
    // A target id that does not fit the type is dropped: an Everyone rule sent with a
    // `targetRoleId` stores NULL in both target columns. A failed insert is answered as a missing
    // target.
    if (!db.exec(QStringLiteral(
                     "INSERT INTO permission_overrides (id, server_id, channel_id, category_id, target_type, "
                     "target_role_id, target_user_id, allow_permissions, deny_permissions, position) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {id, serverId, orNull(channelId), orNull(categoryId), type,
                  type == QLatin1String("Role") ? orNull(roleId) : orNull({}),
                  type == QLatin1String("Member") ? orNull(userId) : orNull({}),
                  permissions::toStored(permissions::fromNames(names(body.value("allow")))),
                  permissions::toStored(permissions::fromNames(names(body.value("deny")))),
                  top->value(QStringLiteral("top")).toInt() + 1}))
        return invalid(QStringLiteral("The rule's target does not exist."));
    // The new rule may deny sight of a channel to people already connected to it, so the groups
    // are checked once the row is in place.
    service.hub().recheckGroups();
    recheckServerVoice(service, serverId);
    return Response::json(QJsonObject{{"id", id}});
}

// Walks a fixed table of lists, tables and columns and updates whatever texts the body carries,
// within one transaction.
Response setTexts(Service& service, Request& request)
{
    // Links one list of the request body to its database table and to the columns that may be set
    // there.
    struct Field
    {
        const char* list;
        const char* table;
        QList<std::pair<const char*, const char*>> columns; // wire name, column
    };
    // Table and column names cannot be bound as SQL values and are spliced into the statements
    // below. They must come from this fixed list and never from the request.
    static const QList<Field> fields{
        {"users", "users", {{"displayName", "display_name"}, {"username", "username"}}},
        {"servers", "servers", {{"name", "name"}}},
        {"categories", "categories", {{"name", "name"}}},
        {"channels", "channels", {{"name", "name"}, {"topic", "topic"}}},
        {"roles", "roles", {{"name", "name"}}},
    };
    const QJsonObject& body = request.json;
    Database& db = service.db();
    // Opened before the first lookup, since checks and updates alternate from entry to entry.
    db.begin();
    for (const Field& field : fields) {
        // A list that is missing from the body reads as an empty array and is skipped.
        for (const QJsonValue& entry : body.value(QLatin1StringView(field.list)).toArray()) {
            const QJsonObject texts = entry.toObject();
            const QString id = texts.value("id").toString();
            if (!db.one(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(QLatin1StringView(field.table)),
                        {id})) {
                // Takes back the updates of earlier entries as well: if two users were renamed and
                // the first server id is unknown, both users keep their old names.
                db.rollback();
                return Response::error(
                    404, QStringLiteral("test.not_found"),
                    QStringLiteral("No %1 with id '%2'.").arg(QLatin1StringView(field.list), id));
            }
            for (const auto& [wire, column] : field.columns) {
                const QJsonValue value = texts.value(QLatin1StringView(wire));
                // Missing, null and non-text values leave the column as it is, while an empty text
                // is written.
                if (value.isString())
                    db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?")
                                .arg(QLatin1StringView(field.table), QLatin1StringView(column)),
                            {value.toString(), id});
            }
        }
    }
    db.commit();
    return Response::noContent();
}

} // namespace

// The routes are open to callers who are not signed in, so the handlers take the people concerned
// from the body and do not read `request.userId`.
void registerCommunityTestHookRoutes(Router& router, Service& service)
{
    router.add("POST", QStringLiteral("/__test/servers"), Access::Anonymous, bound(service, createServer));
    router.add("POST", QStringLiteral("/__test/invites"), Access::Anonymous, bound(service, createInvite));
    router.add("POST", QStringLiteral("/__test/roles"), Access::Anonymous, bound(service, createRole));
    router.add("PUT", QStringLiteral("/__test/member-roles"), Access::Anonymous,
               bound(service, setMemberRoles));
    router.add("POST", QStringLiteral("/__test/overrides"), Access::Anonymous,
               bound(service, createOverride));
    router.add("PUT", QStringLiteral("/__test/texts"), Access::Anonymous, bound(service, setTexts));
}

} // namespace nivola::devservice
