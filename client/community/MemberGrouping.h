#pragma once

#include "client/core/records/MemberInfo.h"
#include "client/core/records/RoleInfo.h"
#include "client/core/stores/ServerStore.h"

#include <QList>
#include <QString>

#include <optional>

namespace nivola::client {

// The name a member goes by inside a server: the nickname when set, else the display name.
[[nodiscard]] QString shownName(const MemberInfo& member);

// The first character (as the reader sees it) of each space-separated word, the first two of
// them, upper-cased: "deep circuit lab" gives "DC".
[[nodiscard]] QString serverInitials(const QString& name);
// The first character of the text, upper-cased (a member's avatar without a picture).
[[nodiscard]] QString initialOf(const QString& text);

// A presence the client knows ("online", "idle", "dnd", "offline"); anything else is "offline".
[[nodiscard]] QString shownStatus(const QString& status);
// The signed-in user's own status in lists: "offline" while the hub connection is down, else
// the chosen presence.
[[nodiscard]] QString ownShownStatus(bool hubOffline, const QString& presencePreference);

// The member's highest role among `roles` that the member holds, is not the default role and
// passes `accept`: greatest position, then name in collation order.
[[nodiscard]] std::optional<RoleInfo> highestRole(const MemberInfo& member, const QList<RoleInfo>& roles,
                                                  const QString& locale, bool (*accept)(const RoleInfo&));
// The position of the member's highest role; 0 without one.
[[nodiscard]] qint64 memberRank(const MemberInfo& member, const QList<RoleInfo>& roles,
                                const QString& locale);
// The colour of the member's highest role that has one.
[[nodiscard]] std::optional<QString> highestRoleColor(const MemberInfo& member, const QList<RoleInfo>& roles,
                                                      const QString& locale);

// The signed-in user, whose status is shown from the local connection rather than the record.
struct OwnStatus
{
    QString userId;
    QString status;

    bool operator==(const OwnStatus&) const = default;
};

struct MemberGroup
{
    enum class Kind { Role, Online, Offline };

    Kind kind = Kind::Online;
    QString roleId; // for role groups
    QString roleName;
    // With their shown status (normalised, and the user's own substituted).
    QList<MemberInfo> members;
};

// The member list: one group per hoisted role (position descending, then name), then
// "Online", then "Offline"; no empty groups. Offline members sit in "Offline" whatever their
// roles. Role groups and "Online" are sorted by shown name; "Offline" by rank descending, then
// shown name. A member listed twice appears once, with the later entry's values.
[[nodiscard]] QList<MemberGroup> groupMembers(const QList<MemberInfo>& members, const QList<RoleInfo>& roles,
                                              const QString& locale,
                                              const std::optional<OwnStatus>& own = std::nullopt);

// The whole directory is in: no further page and none loading. Group counts wait for it.
[[nodiscard]] bool directoryComplete(const MemberDirectoryState& state);
// The group's title: the role name, or the catalogue text of "Online" or "Offline".
[[nodiscard]] QString groupTitle(const MemberGroup& group, const QString& locale);
// The title, followed by " — " and the member count (locale number format) once `complete`.
[[nodiscard]] QString groupLabel(const MemberGroup& group, const QString& locale, bool complete);

// The catalogue key of a member's status line: muted on the server, else muted by the user
// for themself, else the presence label of `status`.
[[nodiscard]] QString memberStatusKey(const MemberInfo& member, bool locallyMuted);

} // namespace nivola::client
