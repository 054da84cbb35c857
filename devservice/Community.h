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
// The server of the route's `serverId` with the caller's access, or the 404 refusal.
[[nodiscard]] std::optional<Response> openServer(Service& service, const Request& request,
                                                 ServerScope& scope);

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
