#include "Visibility.h"

#include "../Database.h"

namespace nivola::devservice {

bool isServerMember(Database& db, const QString& userId, const QString& serverId)
{
    return db
        .one(QStringLiteral("SELECT 1 FROM members WHERE server_id = ? AND user_id = ?"), {serverId, userId})
        .has_value();
}

bool canViewChannel(Database& db, const QString& userId, const QString& channelId)
{
    return db
        .one(QStringLiteral("SELECT 1 FROM channels JOIN members ON members.server_id = channels.server_id "
                            "WHERE channels.id = ? AND members.user_id = ?"),
             {channelId, userId})
        .has_value();
}

bool canSeeConversation(Database&, const QString&, const QString&)
{
    return false;
}

} // namespace nivola::devservice
