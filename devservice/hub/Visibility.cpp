#include "Visibility.h"

#include "../Database.h"
#include "../Permissions.h"

namespace nivola::devservice {

bool isServerMember(Database& db, const QString& userId, const QString& serverId)
{
    return db
        .one(QStringLiteral("SELECT 1 FROM members WHERE server_id = ? AND user_id = ?"), {serverId, userId})
        .has_value();
}

bool canViewChannel(Database& db, const QString& userId, const QString& channelId)
{
    const auto channel =
        db.one(QStringLiteral("SELECT server_id, category_id FROM channels WHERE id = ?"), {channelId});
    if (!channel)
        return false;
    const auto access =
        ServerAccess::load(db, channel->value(QStringLiteral("server_id")).toString(), userId);
    return access.canInChannel(channelId, channel->value(QStringLiteral("category_id")).toString(),
                               Permission::ViewChannel);
}

bool canSeeConversation(Database&, const QString&, const QString&)
{
    return false;
}

} // namespace nivola::devservice
