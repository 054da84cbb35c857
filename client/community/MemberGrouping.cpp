/*
 * Sorts a server's members into the groups of the member list and derives the names, initials,
 * statuses and labels shown with them. groupMembers() normalises statuses, merges repeated users,
 * places each user in one group and then sorts; groupTitle() and groupLabel() turn a group into
 * text. Every choice of a member's role goes through highest() and ranksAbove(), so group, colour
 * and rank follow one role order.
 */
#include "MemberGrouping.h"

#include "client/core/i18n/BidiText.h"
#include "client/core/i18n/Catalogue.h"
#include "client/core/i18n/Formatting.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace nivola::client {

namespace {

const QString kOffline = QStringLiteral("offline");

// The first grapheme cluster, so that an emoji or a letter with combining marks stays whole.
QString firstCharacter(const QString& text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() gives -1 when it finds no boundary; one code unit is taken then.
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

// Whether role `a` ranks above role `b`: position, then name in collation order, then id.
bool ranksAbove(const RoleInfo& a, const RoleInfo& b, const QString& locale)
{
    if (a.position != b.position)
        return a.position > b.position;
    const int byName = formatting::compare(a.name, b.name, locale);
    if (byName != 0)
        return byName < 0;
    // The id settles equal positions and names, so distinct roles never tie and sorting them gives
    // the same result whatever order they arrive in.
    return a.id < b.id;
}

bool anyRole(const RoleInfo&)
{
    return true;
}

bool hoisted(const RoleInfo& role)
{
    return role.displaySeparately;
}

bool coloured(const RoleInfo& role)
{
    // An empty colour counts as none, which lets a lower role supply the colour.
    return role.colorHex.has_value() && !role.colorHex->isEmpty();
}

using RoleIndex = QHash<QString, const RoleInfo*>;

// The index points into the caller's list, so it is valid only while that list lives unchanged. Of
// roles sharing an id, the first is kept.
RoleIndex indexRoles(const QList<RoleInfo>& roles)
{
    RoleIndex index;
    index.reserve(roles.size());
    for (const RoleInfo& role : roles) {
        if (!index.contains(role.id))
            index.insert(role.id, &role);
    }
    return index;
}

// The filter applies before the comparison, so the result is the highest accepted role, not the
// highest role if accepted. With an uncoloured role at position 9 and a red one at 4, asking for a
// coloured role gives the red one.
const RoleInfo* highest(const MemberInfo& member, const RoleIndex& roles, const QString& locale,
                        bool (*accept)(const RoleInfo&))
{
    const RoleInfo* best = nullptr;
    for (const QString& roleId : member.roleIds) {
        const RoleInfo* role = roles.value(roleId);
        // Role ids absent from the list are skipped, as is the default role, so a member holding
        // nothing else gets null.
        if (!role || role->isSystemDefault || !accept(*role))
            continue;
        if (!best || ranksAbove(*role, *best, locale))
            best = role;
    }
    return best;
}

// A member with what sorting needs, computed once.
struct Entry
{
    MemberInfo member;
    QString name;
    // Filled in for offline members only, the one list sorted by rank.
    qint64 rank = 0;
};

bool byName(const Entry& a, const Entry& b, const QString& locale)
{
    const int order = formatting::compare(a.name, b.name, locale);
    if (order != 0)
        return order < 0;
    // Users are unique by the time they are sorted, so the id gives equal names a fixed order.
    return a.member.userId < b.member.userId;
}

} // namespace

QString shownName(const MemberInfo& member)
{
    // A nickname of blanks alone falls back to the display name; any other is returned untrimmed.
    if (member.nickname && !member.nickname->trimmed().isEmpty())
        return *member.nickname;
    return member.displayName;
}

QString serverInitials(const QString& name)
{
    QString initials;
    int words = 0;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        initials += firstCharacter(word);
        if (++words == 2)
            break;
    }
    return initials.toUpper();
}

QString initialOf(const QString& text)
{
    return firstCharacter(text.trimmed()).toUpper();
}

QString shownStatus(const QString& status)
{
    static const QStringList known{QStringLiteral("online"), QStringLiteral("idle"), QStringLiteral("dnd"),
                                   kOffline};
    return known.contains(status) ? status : kOffline;
}

QString ownShownStatus(bool hubOffline, const QString& presencePreference)
{
    return hubOffline ? kOffline : shownStatus(presencePreference);
}

std::optional<RoleInfo> highestRole(const MemberInfo& member, const QList<RoleInfo>& roles,
                                    const QString& locale, bool (*accept)(const RoleInfo&))
{
    // A null accept admits any role but the default one. The role is returned as a copy, so the
    // result does not depend on the caller's list.
    const RoleInfo* role = highest(member, indexRoles(roles), locale, accept ? accept : anyRole);
    return role ? std::optional<RoleInfo>(*role) : std::nullopt;
}

qint64 memberRank(const MemberInfo& member, const QList<RoleInfo>& roles, const QString& locale)
{
    const RoleInfo* role = highest(member, indexRoles(roles), locale, anyRole);
    return role ? role->position : 0;
}

std::optional<QString> highestRoleColor(const MemberInfo& member, const QList<RoleInfo>& roles,
                                        const QString& locale)
{
    const RoleInfo* role = highest(member, indexRoles(roles), locale, coloured);
    return role ? role->colorHex : std::nullopt;
}

QList<MemberGroup> groupMembers(const QList<MemberInfo>& members, const QList<RoleInfo>& roles,
                                const QString& locale, const std::optional<OwnStatus>& own)
{
    // Built once for all members; memberRank() would build it again for each one.
    const RoleIndex roleIndex = indexRoles(roles);

    // One entry per user; a repeated user keeps its first place and takes the later values.
    QList<Entry> entries;
    entries.reserve(members.size());
    QHash<QString, qsizetype> entryOf;
    entryOf.reserve(members.size());
    for (const MemberInfo& member : members) {
        Entry entry{member, shownName(member), 0};
        // An empty own userId matches nobody, so a record without an id cannot pick up the local
        // user's status.
        entry.member.status = own && !own->userId.isEmpty() && member.userId == own->userId
                                  ? shownStatus(own->status)
                                  : shownStatus(member.status);
        const auto it = entryOf.constFind(member.userId);
        if (it != entryOf.cend()) {
            // The hash stores places in the list, so a repeat overwrites its entry where it
            // stands: users a, b, then a again give the newer a, then b.
            entries[*it] = std::move(entry);
        } else {
            entryOf.insert(member.userId, entries.size());
            entries.append(std::move(entry));
        }
    }

    QHash<QString, QList<Entry>> byRole;
    QList<Entry> online;
    QList<Entry> offline;
    for (Entry& entry : entries) {
        // Statuses were normalised above, so an unknown one such as "away" counts as offline here.
        // Testing this before the roles keeps offline members out of role groups.
        if (entry.member.status == kOffline) {
            // Rank considers roles of every kind, hoisted or not, unlike the choice of a role
            // group below.
            const RoleInfo* top = highest(entry.member, roleIndex, locale, anyRole);
            entry.rank = top ? top->position : 0;
            offline.append(std::move(entry));
        } else if (const RoleInfo* role = highest(entry.member, roleIndex, locale, hoisted)) {
            // A role gets its list when its first member arrives, so no empty role group can
            // arise.
            byRole[role->id].append(std::move(entry));
        } else {
            online.append(std::move(entry));
        }
    }

    QList<const RoleInfo*> groupRoles;
    // Each key came from a role found in roleIndex, so the lookup succeeds. QHash iterates in no
    // fixed order, hence the sort that follows.
    for (auto it = byRole.cbegin(); it != byRole.cend(); ++it)
        groupRoles.append(roleIndex.value(it.key()));
    std::sort(groupRoles.begin(), groupRoles.end(),
              [&](const RoleInfo* a, const RoleInfo* b) { return ranksAbove(*a, *b, locale); });

    const auto sortedByName = [&](QList<Entry>& list) {
        std::sort(list.begin(), list.end(),
                  [&](const Entry& a, const Entry& b) { return byName(a, b, locale); });
    };
    const auto toGroup = [](MemberGroup::Kind kind, const RoleInfo* role, const QList<Entry>& list) {
        MemberGroup group;
        group.kind = kind;
        if (role) {
            group.roleId = role->id;
            group.roleName = role->name;
        }
        group.members.reserve(list.size());
        for (const Entry& entry : list)
            group.members.append(entry.member);
        return group;
    };

    QList<MemberGroup> groups;
    for (const RoleInfo* role : std::as_const(groupRoles)) {
        // A reference, so the list is sorted in place; the key exists already and nothing is
        // inserted.
        QList<Entry>& list = byRole[role->id];
        sortedByName(list);
        groups.append(toGroup(MemberGroup::Kind::Role, role, list));
    }
    if (!online.isEmpty()) {
        sortedByName(online);
        groups.append(toGroup(MemberGroup::Kind::Online, nullptr, online));
    }
    if (!offline.isEmpty()) {
        // Name decides only between equal ranks: b with rank 5, a with rank 0 and c with rank 5
        // come out as b, c, a.
        std::sort(offline.begin(), offline.end(), [&](const Entry& a, const Entry& b) {
            if (a.rank != b.rank)
                return a.rank > b.rank;
            return byName(a, b, locale);
        });
        groups.append(toGroup(MemberGroup::Kind::Offline, nullptr, offline));
    }
    return groups;
}

bool directoryComplete(const MemberDirectoryState& state)
{
    return !state.nextCursor && !state.loading;
}

QString groupTitle(const MemberGroup& group, const QString& locale)
{
    // There is no default case, so the compiler can warn when a Kind is added without a title.
    switch (group.kind) {
    case MemberGroup::Kind::Role:
        return group.roleName;
    case MemberGroup::Kind::Online:
        return Catalogue::instance().lookup(locale, QStringLiteral("members.group.online"));
    case MemberGroup::Kind::Offline:
        return Catalogue::instance().lookup(locale, QStringLiteral("members.group.offline"));
    }
    return {};
}

QString groupLabel(const MemberGroup& group, const QString& locale, bool complete)
{
    const QString title = groupTitle(group, locale);
    if (!complete)
        return title;
    // A role's name is chosen by people: its direction must not carry over to the count.
    const QString shown = group.kind == MemberGroup::Kind::Role ? bidi::isolated(title) : title;
    // A role named "Team" with 12 members reads "Team — 12", the name wrapped in direction
    // isolation.
    return shown + QStringLiteral(" — ") + formatting::number(double(group.members.size()), locale);
}

QString memberStatusKey(const MemberInfo& member, bool locallyMuted)
{
    if (member.isMuted)
        return QStringLiteral("members.status.serverMuted");
    if (locallyMuted)
        return QStringLiteral("members.status.localMuted");
    // Whole keys, so that the dictionary check sees every one of them.
    static const QHash<QString, QString> presenceKeys{
        {QStringLiteral("online"), QStringLiteral("presence.online")},
        {QStringLiteral("idle"), QStringLiteral("presence.idle")},
        {QStringLiteral("dnd"), QStringLiteral("presence.dnd")},
        {kOffline, QStringLiteral("presence.offline")},
    };
    // shownStatus() returns one of the four keys above, so the lookup always finds an entry. A new
    // status has to be added in both places, or it shows as offline or without a label.
    return presenceKeys.value(shownStatus(member.status));
}

} // namespace nivola::client
