#pragma once

#include <QString>

namespace nivola::devservice {

class Database;

// Who may see what. The permission model grows here, so every check asks these.
[[nodiscard]] bool isServerMember(Database& db, const QString& userId, const QString& serverId);
// For now: a member of the channel's server sees the channel.
[[nodiscard]] bool canViewChannel(Database& db, const QString& userId, const QString& channelId);
// The store has no conversations yet, so nobody sees one.
[[nodiscard]] bool canSeeConversation(Database& db, const QString& userId, const QString& conversationId);

} // namespace nivola::devservice
