/*
 * Decides whether a user may act on a server or in a channel. The owner passes at once; for others
 * the permission list on the server or channel record is searched. The userId serves only the
 * owner test, since the lists are already those of the current user.
 */
#include "Permissions.h"

namespace nivola::client {

namespace {

// Administrator in a list stands for each other permission, so one entry is enough.
bool grants(const QStringList& permissions, const QString& permission)
{
    return permissions.contains(QString(permission::Administrator)) || permissions.contains(permission);
}

} // namespace

bool isServerOwner(const ServerSummary* server, const QString& userId)
{
    return server && !userId.isEmpty() && server->ownerId == userId;
}

bool hasServerPermission(const ServerSummary* server, QLatin1StringView permission, const QString& userId)
{
    // The conversion to QString selects the other overload; without it this would call itself.
    return hasServerPermission(server, QString(permission), userId);
}

bool hasServerPermission(const ServerSummary* server, const QString& permission, const QString& userId)
{
    if (!server)
        return false;
    return isServerOwner(server, userId) || grants(server->currentUserPermissions, permission);
}

bool hasChannelPermission(const ServerSummary* server, const ChannelInfo* channel,
                          QLatin1StringView permission, const QString& userId)
{
    return hasChannelPermission(server, channel, QString(permission), userId);
}

bool hasChannelPermission(const ServerSummary* server, const ChannelInfo* channel, const QString& permission,
                          const QString& userId)
{
    if (!server || !channel)
        return false;
    // An owner passes even when the channel's own list is empty.
    return isServerOwner(server, userId) || grants(channel->effectivePermissions, permission);
}

} // namespace nivola::client
