#pragma once

#include <QString>

namespace nivola::devservice {

class Database;

// Who may see what, for the hub's joins. The answers come from the same permission model as the
// REST routes (Permissions.h).
[[nodiscard]] bool isServerMember(Database& db, const QString& userId, const QString& serverId);
// A member who holds ViewChannel there.
[[nodiscard]] bool canViewChannel(Database& db, const QString& userId, const QString& channelId);
// One who may also post there (SendMessages), for typing signals.
[[nodiscard]] bool canSendInChannel(Database& db, const QString& userId, const QString& channelId);
// A member of the conversation; nobody else learns it exists.
[[nodiscard]] bool canSeeConversation(Database& db, const QString& userId, const QString& conversationId);
// Whether the user may (still) be in a hub group: the same checks as the joins.
[[nodiscard]] bool mayBeInGroup(Database& db, const QString& userId, const QString& group);

} // namespace nivola::devservice
