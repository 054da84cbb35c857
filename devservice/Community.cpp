/*
 * Loads the server or channel a request names, works out what the caller may do there, and turns
 * database rows into the JSON that clients get. openServer and openChannel both go through
 * loadServer and return either a refusal to send back or nothing, in which case the scope is
 * filled. A handler must return the refusal before it uses the scope. The access held in the scope
 * then feeds the JSON builders, which report the caller's own permissions. The remaining helpers
 * create the default role and invite codes, pick positions and manage hub groups.
 */
#include "Community.h"

#include "Crypto.h"
#include "Service.h"
#include "Users.h"
#include "hub/HubServer.h"

#include <QJsonArray>

namespace nivola::devservice {

namespace {

// memberJson reports a status outside this list as offline, so a new presence has to be added here
// before clients can see it.
const QStringList kPresences{QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                             QStringLiteral("offline")};

} // namespace

// Used when a default role is created. A change here does not reach roles already stored, since
// each row keeps its own permissions.
PermissionSet defaultRolePermissions()
{
    using permissions::bit;
    return bit(Permission::CreateInvites) | bit(Permission::AddReactions) |
           bit(Permission::UseExternalEmoji) | bit(Permission::ViewChannel) | bit(Permission::SendMessages) |
           bit(Permission::ReadMessageHistory) | bit(Permission::Connect) | bit(Permission::Speak) |
           bit(Permission::Stream);
}

// Does not look for an existing default role, so call it once per server. The is_system_default
// flag it sets is what memberRoleIds uses to leave this role out of members' role lists.
QString createDefaultRole(Database& db, const QString& serverId)
{
    const QString id = newId();
    db.exec(
        QStringLiteral("INSERT INTO roles (id, server_id, name, position, permissions, is_system_default) "
                       "VALUES (?, ?, '@everyone', 0, ?, 1)"),
        {id, serverId, permissions::toStored(defaultRolePermissions())});
    return id;
}

// The alphabet leaves out I, O, l, 0 and 1, which are easily mistaken for one another. Whether the
// code is already taken is not checked here.
QString newInviteCode()
{
    static const QLatin1String alphabet("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString code;
    // char may be signed, so without the quint8 cast a high byte could give a negative index. With
    // 57 characters, byte 200 gives index 29, which is "f".
    for (const char byte : crypto::randomBytes(8))
        code += QChar(alphabet[int(quint8(byte)) % alphabet.size()]);
    return code;
}

// Keeps an unset column apart from an empty one: SQL NULL becomes JSON null, while an empty string
// stays an empty string.
QJsonValue textOrNull(const QVariant& value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

// The functions below answer with this only once the caller is known to be a member and, for a
// channel, to see it. Before that point they answer not found.
Response forbidden()
{
    return Response::error(403, QStringLiteral("messages.operation_forbidden"),
                           QStringLiteral("You do not have permission for this action."));
}

Response serverNotFound()
{
    return Response::error(404, QStringLiteral("moderation.server_not_found"),
                           QStringLiteral("Server not found."));
}

Response channelNotFound()
{
    return Response::error(404, QStringLiteral("channels.channel_not_found"),
                           QStringLiteral("Channel not found."));
}

namespace {

// Fills the scope step by step, so after a refusal it may be partly filled and must not be used. A
// caller who is not a member gets the same answer as for a missing server, which keeps its
// existence hidden.
std::optional<Response> loadServer(Service& service, const QString& serverId, const QString& userId,
                                   ServerScope& scope)
{
    scope.id = serverId;
    const auto server = service.db().one(QStringLiteral("SELECT * FROM servers WHERE id = ?"), {scope.id});
    if (!server)
        return serverNotFound();
    scope.server = *server;
    scope.access = ServerAccess::load(service.db(), scope.id, userId);
    if (!scope.access.isMember())
        return serverNotFound();
    return std::nullopt;
}

} // namespace

// Returns the response to send back, or nothing once the scope is ready. Without a required
// permission, membership is enough.
std::optional<Response> openServer(Service& service, const Request& request, ServerScope& scope,
                                   std::optional<Permission> required)
{
    if (auto refused = loadServer(service, request.param(QStringLiteral("serverId")), request.userId, scope))
        return refused;
    // This tests server-wide permissions; those for a single channel are worked out in
    // openChannel.
    if (required && !scope.access.can(*required))
        return forbidden();
    return std::nullopt;
}

// Serves routes with and without a serverId. Both end in the same visibility and permission
// checks, but they differ in what they tell a caller who is not a member: server not found with a
// serverId, channel not found without one.
std::optional<Response> openChannel(Service& service, const Request& request, ChannelScope& scope,
                                    std::optional<Permission> required)
{
    scope.id = request.param(QStringLiteral("channelId"));
    const QString routeServer = request.param(QStringLiteral("serverId"));
    const auto channel = service.db().one(QStringLiteral("SELECT * FROM channels WHERE id = ?"), {scope.id});
    if (!routeServer.isEmpty()) {
        // A server route answers for the server first, as its other routes do.
        if (auto refused = loadServer(service, routeServer, request.userId, scope.server))
            return refused;
        // A channel of another server counts as missing, so membership in the server named by the
        // route cannot open it.
        if (!channel || channel->value(QStringLiteral("server_id")).toString() != routeServer)
            return channelNotFound();
    } else {
        // A channel route must not tell outsiders which channel ids exist.
        if (!channel || loadServer(service, channel->value(QStringLiteral("server_id")).toString(),
                                   request.userId, scope.server))
            return channelNotFound();
    }
    // Both branches above have returned if the channel row is missing, so it can be dereferenced
    // here.
    scope.channel = *channel;
    scope.granted =
        scope.server.access.inChannel(scope.id, channel->value(QStringLiteral("category_id")).toString());
    // A channel the caller cannot see does not exist for them.
    if (!scope.can(Permission::ViewChannel))
        return channelNotFound();
    // Comes after the visibility check, so a 403 is given only for a channel the caller can see.
    if (required && !scope.can(*required))
        return forbidden();
    return std::nullopt;
}

// The access must have been loaded for this same server, as its server-wide permissions are
// reported as the caller's. The members are counted by a query on each call, which adds up when
// many servers are listed.
QJsonObject serverSummaryJson(Database& db, const Row& server, const ServerAccess& access)
{
    const QString id = server.value(QStringLiteral("id")).toString();
    const auto count = db.one(QStringLiteral("SELECT COUNT(*) AS n FROM members WHERE server_id = ?"), {id});
    return QJsonObject{
        {"id", id},
        {"name", server.value(QStringLiteral("name")).toString()},
        {"ownerId", server.value(QStringLiteral("owner_id")).toString()},
        {"iconUrl", textOrNull(server.value(QStringLiteral("icon_url")))},
        {"backgroundUrl", textOrNull(server.value(QStringLiteral("background_url")))},
        {"vanityCode", textOrNull(server.value(QStringLiteral("vanity_code")))},
        {"memberCount", count ? count->value(QStringLiteral("n")).toInt() : 0},
        {"createdAt", server.value(QStringLiteral("created_at")).toString()},
        {"currentUserPermissions", QJsonArray::fromStringList(permissions::toNames(access.server()))},
    };
}

QJsonObject categoryJson(const Row& category)
{
    return QJsonObject{
        {"id", category.value(QStringLiteral("id")).toString()},
        {"serverId", category.value(QStringLiteral("server_id")).toString()},
        {"name", category.value(QStringLiteral("name")).toString()},
        {"position", category.value(QStringLiteral("position")).toInt()},
    };
}

// Does not test ViewChannel, so code that lists channels has to leave out the hidden ones itself.
// The access must belong to the channel's server.
QJsonObject channelJson(const Row& channel, const ServerAccess& access)
{
    const QString id = channel.value(QStringLiteral("id")).toString();
    const QJsonArray effective = QJsonArray::fromStringList(
        permissions::toNames(access.inChannel(id, channel.value(QStringLiteral("category_id")).toString())));
    // The caller's permissions in this channel go out under two names with the same list, so both
    // keys must stay in step.
    return QJsonObject{
        {"id", id},
        {"serverId", channel.value(QStringLiteral("server_id")).toString()},
        {"categoryId", textOrNull(channel.value(QStringLiteral("category_id")))},
        {"name", channel.value(QStringLiteral("name")).toString()},
        {"type", channel.value(QStringLiteral("type")).toString()},
        {"position", channel.value(QStringLiteral("position")).toInt()},
        {"topic", textOrNull(channel.value(QStringLiteral("topic")))},
        {"slowmodeSeconds", channel.value(QStringLiteral("slowmode_seconds")).toInt()},
        {"effectivePermissions", effective},
        {"currentUserPermissions", effective},
    };
}

// Permissions are stored in the form toStored writes; fromStored turns them back into a set before
// they are named.
QJsonObject roleJson(const Row& role)
{
    return QJsonObject{
        {"id", role.value(QStringLiteral("id")).toString()},
        {"name", role.value(QStringLiteral("name")).toString()},
        {"colorHex", textOrNull(role.value(QStringLiteral("color_hex")))},
        {"position", role.value(QStringLiteral("position")).toInt()},
        {"permissions", QJsonArray::fromStringList(permissions::toNames(
                            permissions::fromStored(role.value(QStringLiteral("permissions")))))},
        {"displaySeparately", role.value(QStringLiteral("display_separately")).toBool()},
        {"mentionable", role.value(QStringLiteral("mentionable")).toBool()},
        {"isSystemDefault", role.value(QStringLiteral("is_system_default")).toBool()},
    };
}

// The columns memberJson reads, for a query that joins members and users. Add a column here when
// memberJson needs a new field, or that field will come out empty.
QString memberColumns()
{
    return QStringLiteral("members.user_id, members.nickname, members.is_muted, members.is_text_muted, "
                          "members.timed_out_until, members.mentions_enabled, members.joined_at, "
                          "users.username, users.display_name, users.avatar_url, users.status, users.is_bot");
}

// The role ids are passed in, so that one memberRoleIds call can serve a whole member list.
// timedOutUntil is sent as stored, even if that time has passed.
QJsonObject memberJson(const Row& member, const QStringList& roleIds)
{
    const QString status = member.value(QStringLiteral("status")).toString();
    return QJsonObject{
        {"userId", member.value(QStringLiteral("user_id")).toString()},
        {"username", member.value(QStringLiteral("username")).toString()},
        {"displayName", member.value(QStringLiteral("display_name")).toString()},
        {"nickname", textOrNull(member.value(QStringLiteral("nickname")))},
        {"avatarUrl", textOrNull(member.value(QStringLiteral("avatar_url")))},
        {"status", kPresences.contains(status) ? status : QStringLiteral("offline")},
        {"roleIds", QJsonArray::fromStringList(roleIds)},
        {"isBot", member.value(QStringLiteral("is_bot")).toBool()},
        {"isMuted", member.value(QStringLiteral("is_muted")).toBool()},
        {"isTextMuted", member.value(QStringLiteral("is_text_muted")).toBool()},
        {"timedOutUntil", textOrNull(member.value(QStringLiteral("timed_out_until")))},
        {"mentionsEnabled", member.value(QStringLiteral("mentions_enabled")).toBool()},
        {"joinedAt", member.value(QStringLiteral("joined_at")).toString()},
    };
}

// Reads the roles of a whole server in one query, each member's highest position first: roles at
// positions 1 and 3 come out as 3, then 1. A member who holds only the default role has no entry,
// so look users up in a way that allows for a missing key.
QHash<QString, QStringList> memberRoleIds(Database& db, const QString& serverId)
{
    QHash<QString, QStringList> byUser;
    for (const Row& row :
         db.all(QStringLiteral("SELECT member_roles.user_id, member_roles.role_id FROM member_roles "
                               "JOIN roles ON roles.id = member_roles.role_id "
                               "WHERE member_roles.server_id = ? AND roles.is_system_default = 0 "
                               "ORDER BY roles.position DESC, roles.name"),
                {serverId}))
        byUser[row.value(QStringLiteral("user_id")).toString()].append(
            row.value(QStringLiteral("role_id")).toString());
    return byUser;
}

// Categories and channels outside a category share one sequence, so both tables are searched.
// Categories at 0 and 1 and a loose channel at 2 give 3. Gaps are not filled: positions 0 and 5
// give 6.
int nextTopLevelPosition(Database& db, const QString& serverId)
{
    const auto row =
        db.one(QStringLiteral(
                   "SELECT MAX(p) AS top FROM (SELECT position AS p FROM categories WHERE server_id = ? "
                   "UNION ALL SELECT position FROM channels WHERE server_id = ? AND category_id IS NULL)"),
               {serverId, serverId});
    // MAX over no rows is NULL, which toInt would read as 0. Without the null check the first item
    // would land at 1 instead of 0.
    return !row || row->value(QStringLiteral("top")).isNull() ? 0
                                                              : row->value(QStringLiteral("top")).toInt() + 1;
}

// The event carries only the server id, so a client that needs to know what changed has to fetch
// it.
void notifyServer(Service& service, const QString& serverId, const QString& event)
{
    service.hub().sendToGroup(HubServer::serverGroup(serverId), event,
                              QJsonArray{QJsonObject{{"serverId", serverId}}});
}

// Takes the user out of the server's group and the groups of the listed channels only. The caller
// must pass all the channels concerned, as the user stays in the group of one left out.
void removeFromServerGroups(Service& service, const QString& serverId, const QString& userId,
                            const QStringList& channelIds)
{
    HubServer& hub = service.hub();
    hub.removeUserFromGroup(userId, HubServer::serverGroup(serverId));
    for (const QString& channelId : channelIds)
        hub.removeUserFromGroup(userId, HubServer::channelGroup(channelId));
}

} // namespace nivola::devservice
