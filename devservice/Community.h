#pragma once

#include "Database.h"
#include "Http.h"
#include "Permissions.h"

#include <QJsonObject>

#include <optional>

namespace nivola::devservice {

class Service;

// What the community routes share: records as the client reads them, the checks every server
// route starts with, and the events that follow changes.

// The default role's permissions in a new server.
[[nodiscard]] PermissionSet defaultRolePermissions();
// Adds the default role ("@everyone") to a new server and answers its id.
QString createDefaultRole(Database& db, const QString& serverId);

// A fresh invite code: eight letters and digits.
[[nodiscard]] QString newInviteCode();

[[nodiscard]] QJsonValue textOrNull(const QVariant& value);

// 403 without saying more than that the action is not allowed.
[[nodiscard]] Response forbidden();
// 404 for a server that does not exist and for one the caller is not a member of alike.
[[nodiscard]] Response serverNotFound();

struct ServerScope
{
    QString id;
    Row server;
    ServerAccess access;
};
// The preamble of every server route: the route's `serverId` names a server the caller is a member
// of (404 otherwise, so outsiders learn nothing), and the caller holds `required` server-wide when
// one is given (403). Fills `scope` with the server and the caller's access.
[[nodiscard]] std::optional<Response> openServer(Service& service, const Request& request, ServerScope& scope,
                                                 std::optional<Permission> required = std::nullopt);

struct ChannelScope
{
    ServerScope server;
    QString id;
    Row channel;
    PermissionSet granted = 0; // the caller's effective permissions in the channel

    [[nodiscard]] bool can(Permission permission) const { return granted & permissions::bit(permission); }
};
// The same for a channel route: the route's `channelId` is a channel the caller may view (404
// otherwise), in the route's `serverId` when the route names one; `required` is checked in the
// channel (403).
[[nodiscard]] std::optional<Response> openChannel(Service& service, const Request& request,
                                                  ChannelScope& scope,
                                                  std::optional<Permission> required = std::nullopt);
[[nodiscard]] Response channelNotFound();

[[nodiscard]] QJsonObject serverSummaryJson(Database& db, const Row& server, const ServerAccess& access);
[[nodiscard]] QJsonObject categoryJson(const Row& category);
[[nodiscard]] QJsonObject channelJson(const Row& channel, const ServerAccess& access);
[[nodiscard]] QJsonObject roleJson(const Row& role);
// `member` is a members row joined with its user's username, display_name, avatar_url, status and
// is_bot; `roleIds` exclude the default role.
[[nodiscard]] QJsonObject memberJson(const Row& member, const QStringList& roleIds);
// The non-default roles of every member of a server, highest first.
[[nodiscard]] QHash<QString, QStringList> memberRoleIds(Database& db, const QString& serverId);
// The columns `memberJson` reads, for "FROM members JOIN users".
[[nodiscard]] QString memberColumns();

// The next free place at the end of a server's top level (categories and uncategorised channels).
[[nodiscard]] int nextTopLevelPosition(Database& db, const QString& serverId);

// Sends `event` with {serverId} to the server's group.
void notifyServer(Service& service, const QString& serverId, const QString& event);
// Takes the user's connections out of the server's group and its channels' groups.
void removeFromServerGroups(Service& service, const QString& serverId, const QString& userId,
                            const QStringList& channelIds);

} // namespace nivola::devservice
