/*
 * Answers membership and permission questions from the database, reading it afresh on each call.
 * Channel questions go through ServerAccess, while servers and conversations need only a
 * membership row. mayBeInGroup picks the matching check from a group's name.
 */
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

namespace {

bool canInChannel(Database& db, const QString& userId, const QString& channelId, Permission permission)
{
    const auto channel =
        db.one(QStringLiteral("SELECT server_id, category_id FROM channels WHERE id = ?"), {channelId});
    // An unknown or deleted channel denies everyone instead of reaching the permission model
    // without a server.
    if (!channel)
        return false;
    const auto access =
        ServerAccess::load(db, channel->value(QStringLiteral("server_id")).toString(), userId);
    return access.canInChannel(channelId, channel->value(QStringLiteral("category_id")).toString(),
                               permission);
}

} // namespace

bool canViewChannel(Database& db, const QString& userId, const QString& channelId)
{
    return canInChannel(db, userId, channelId, Permission::ViewChannel);
}

bool canSendInChannel(Database& db, const QString& userId, const QString& channelId)
{
    // Posting needs both permissions, so SendMessages without ViewChannel is refused; the second
    // lookup is skipped when the first fails.
    return canInChannel(db, userId, channelId, Permission::ViewChannel) &&
           canInChannel(db, userId, channelId, Permission::SendMessages);
}

bool canSeeConversation(Database& db, const QString& userId, const QString& conversationId)
{
    return db
        .one(QStringLiteral("SELECT 1 FROM conversation_members WHERE conversation_id = ? AND user_id = ?"),
             {conversationId, userId})
        .has_value();
}

bool mayBeInGroup(Database& db, const QString& userId, const QString& group)
{
    // "channel:42" has its first colon at 7, giving kind "channel" and id "42"; later colons stay
    // in the id.
    const qsizetype colon = group.indexOf(QLatin1Char(':'));
    const QStringView kind = QStringView(group).left(colon);
    const QString id = group.mid(colon + 1);
    if (kind == QLatin1String("server"))
        return isServerMember(db, userId, id);
    if (kind == QLatin1String("channel"))
        return canViewChannel(db, userId, id);
    if (kind == QLatin1String("conversation"))
        return canSeeConversation(db, userId, id);
    // Groups with another prefix have no membership rule here, so a new restricted kind needs its
    // own branch above.
    return true;
}

} // namespace nivola::devservice
