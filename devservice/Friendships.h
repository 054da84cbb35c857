#pragma once

#include "Database.h"

#include <QJsonObject>
#include <QString>

namespace nivola::devservice {

class Service;

// Who is whose friend, who asked whom, who blocked whom; and the presence others see.

// An accepted friendship joins the two users.
[[nodiscard]] bool areFriends(Database& db, const QString& a, const QString& b);
// `blockerId` blocked `blockedId`.
[[nodiscard]] bool hasBlocked(Database& db, const QString& blockerId, const QString& blockedId);
[[nodiscard]] bool blockedEitherWay(Database& db, const QString& a, const QString& b);

// The presence word others are shown for a stored one: the four words, anything else offline.
[[nodiscard]] QString shownPresence(const QString& stored);

// Stores the user's presence and, when it changed, tells those who show the user:
// `PresenceChanged` to the groups of the user's servers, the people the user shares a
// conversation with and the user's own connections; `FriendPresenceChanged` to the friends.
void setUserPresence(Service& service, const QString& userId, const QString& status);
// The same events for a status already stored.
void announcePresence(Service& service, const QString& userId, const QString& status);

} // namespace nivola::devservice
