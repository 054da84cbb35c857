/*
 * Turns permission names into bit sets and works out what one user may do in a server, a category
 * or a channel. ServerAccess::load reads the membership, roles and overrides from the database
 * once; the later queries work on that snapshot and do not touch the database, so a change to
 * roles or overrides needs a fresh load. Both server-wide and per-channel answers start from the
 * union of role permissions, and the override rules are then layered on it by apply.
 */
#include "Permissions.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace nivola::devservice {

namespace permissions {

// A name's index here is its bit number, so the list must keep the same order and length as the
// Permission enum. Inserting a name in only one of them would shift the meaning of each later bit.
// Stored data holds names, so it survives a reordering done in both.
const QStringList& names()
{
    static const QStringList catalogue{
        QStringLiteral("Administrator"),    QStringLiteral("ManageServerSettings"),
        QStringLiteral("CreateInvites"),    QStringLiteral("ManageInvites"),
        QStringLiteral("CreateChannels"),   QStringLiteral("EditChannels"),
        QStringLiteral("DeleteChannels"),   QStringLiteral("ManageChannelOrder"),
        QStringLiteral("ManageRoles"),      QStringLiteral("KickMembers"),
        QStringLiteral("MuteMembers"),      QStringLiteral("MoveMembers"),
        QStringLiteral("ManageMessages"),   QStringLiteral("AddReactions"),
        QStringLiteral("ManageReactions"),  QStringLiteral("ManageCustomEmoji"),
        QStringLiteral("UseExternalEmoji"), QStringLiteral("BanMembers"),
        QStringLiteral("TimeoutMembers"),   QStringLiteral("ViewChannel"),
        QStringLiteral("SendMessages"),     QStringLiteral("ReadMessageHistory"),
        QStringLiteral("Connect"),          QStringLiteral("Speak"),
        QStringLiteral("Stream"),
    };
    return catalogue;
}

PermissionSet all()
{
    // With 25 names this is (1 << 25) - 1, which sets bits 0 to 24. The 32-bit set leaves room for
    // at most 31 names in this expression, as a shift by 32 is undefined.
    return (PermissionSet(1) << names().size()) - 1;
}

PermissionSet fromNames(const QStringList& list)
{
    PermissionSet set = 0;
    for (const QString& name : list) {
        const qsizetype index = names().indexOf(name);
        if (index >= 0)
            set |= PermissionSet(1) << index;
    }
    return set;
}

QStringList toNames(PermissionSet set)
{
    QStringList list;
    for (qsizetype i = 0; i < names().size(); ++i) {
        if (set & (PermissionSet(1) << i))
            list << names().at(i);
    }
    return list;
}

// Null, malformed or non-array text parses to an empty array and gives no permissions. An element
// that is not a string becomes an empty name, which fromNames drops.
PermissionSet fromStored(const QVariant& text)
{
    QStringList list;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toString().toUtf8()).array())
        list << value.toString();
    return fromNames(list);
}

// Names come out in catalogue order without duplicates, whatever order the set was built in.
QString toStored(PermissionSet set)
{
    return toStored(toNames(set));
}

QString toStored(const QStringList& list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

} // namespace permissions

ServerAccess ServerAccess::load(Database& db, const QString& serverId, const QString& userId)
{
    ServerAccess access;
    access.m_userId = userId;
    const auto server = db.one(QStringLiteral("SELECT owner_id FROM servers WHERE id = ?"), {serverId});
    // An unknown server leaves the defaults: no existence, no membership and an empty permission
    // base.
    if (!server)
        return access;
    access.m_exists = true;
    access.m_ownerId = server->value(QStringLiteral("owner_id")).toString();
    access.m_member = db.one(QStringLiteral("SELECT 1 FROM members WHERE server_id = ? AND user_id = ?"),
                             {serverId, userId})
                          .has_value();
    // A non-member still learns that the server exists and who owns it, but no roles or rules are
    // loaded.
    if (!access.m_member)
        return access;
    // Reached only with a member row, so an owner without one does not count as owner here.
    access.m_owner = access.m_ownerId == userId;

    // The default role is selected by its flag and needs no member_roles row; it applies to each
    // member.
    for (const Row& role : db.all(QStringLiteral("SELECT id, permissions, is_system_default FROM roles "
                                                 "WHERE server_id = ? AND (is_system_default = 1 OR id IN "
                                                 "(SELECT role_id FROM member_roles WHERE server_id = ? AND "
                                                 "user_id = ?))"),
                                  {serverId, serverId, userId})) {
        const QString id = role.value(QStringLiteral("id")).toString();
        if (role.value(QStringLiteral("is_system_default")).toBool())
            access.m_defaultRoleId = id;
        else
            access.m_roleIds.insert(id);
        access.m_base |= permissions::fromStored(role.value(QStringLiteral("permissions")));
    }

    // Administrator cannot be set in an override, whatever is stored.
    const PermissionSet overridable = permissions::all() & ~permissions::bit(Permission::Administrator);
    for (const Row& row :
         db.all(QStringLiteral("SELECT channel_id, category_id, target_type, target_role_id, "
                               "target_user_id, allow_permissions, deny_permissions FROM "
                               "permission_overrides WHERE server_id = ? ORDER BY position"),
                {serverId})) {
        Rule rule;
        const QString type = row.value(QStringLiteral("target_type")).toString();
        // Any type other than "Role" or "Member" is read as a rule for everyone.
        rule.target = type == QLatin1String("Role")     ? Rule::Target::Role
                      : type == QLatin1String("Member") ? Rule::Target::Member
                                                        : Rule::Target::Everyone;
        rule.roleId = row.value(QStringLiteral("target_role_id")).toString();
        rule.userId = row.value(QStringLiteral("target_user_id")).toString();
        rule.allow = permissions::fromStored(row.value(QStringLiteral("allow_permissions"))) & overridable;
        rule.deny = permissions::fromStored(row.value(QStringLiteral("deny_permissions"))) & overridable;
        const QString channelId = row.value(QStringLiteral("channel_id")).toString();
        // A row that names a channel is filed under the channel even if it also carries a
        // category.
        if (!channelId.isEmpty())
            access.m_channelRules[channelId].append(rule);
        else
            access.m_categoryRules[row.value(QStringLiteral("category_id")).toString()].append(rule);
    }
    return access;
}

bool ServerAccess::hasEverything() const
{
    return m_member && (m_owner || (m_base & permissions::bit(Permission::Administrator)));
}

PermissionSet ServerAccess::server() const
{
    if (!m_member)
        return 0;
    return hasEverything() ? permissions::all() : m_base;
}

// Collects allows and denies per tier before applying them, so the order of the rules in the list
// does not affect the result. Rules for roles the user lacks, or for other users, are skipped.
PermissionSet ServerAccess::apply(PermissionSet base, const QList<Rule>& rules) const
{
    PermissionSet everyoneAllow = 0, everyoneDeny = 0, roleAllow = 0, roleDeny = 0, memberAllow = 0,
                  memberDeny = 0;
    for (const Rule& rule : rules) {
        switch (rule.target) {
        case Rule::Target::Everyone:
            everyoneAllow |= rule.allow;
            everyoneDeny |= rule.deny;
            break;
        case Rule::Target::Role:
            // A rule for the default role is a rule for everyone.
            if (!m_defaultRoleId.isEmpty() && rule.roleId == m_defaultRoleId) {
                everyoneAllow |= rule.allow;
                everyoneDeny |= rule.deny;
            } else if (m_roleIds.contains(rule.roleId)) {
                roleAllow |= rule.allow;
                roleDeny |= rule.deny;
            }
            break;
        case Rule::Target::Member:
            if (rule.userId == m_userId) {
                memberAllow |= rule.allow;
                memberDeny |= rule.deny;
            }
            break;
        }
    }
    base = (base & ~everyoneDeny) | everyoneAllow;
    // Within a tier an allow beats a deny: if one of the member's roles denies SendMessages and
    // another allows it, the bit is cleared and then set again. A later tier overrides an earlier
    // one, so a bit denied to everyone comes back through a role's allow, and the member's own
    // deny can still remove it.
    base = (base & ~roleDeny) | roleAllow;
    return (base & ~memberDeny) | memberAllow;
}

PermissionSet ServerAccess::inCategory(const QString& categoryId) const
{
    if (!m_member)
        return 0;
    if (hasEverything())
        return permissions::all();
    // A category without rules yields an empty list, and apply then returns the base unchanged.
    return apply(m_base, m_categoryRules.value(categoryId));
}

PermissionSet ServerAccess::inChannel(const QString& channelId, const QString& categoryId) const
{
    if (!m_member)
        return 0;
    if (hasEverything())
        return permissions::all();
    // The category result is the base for the channel's rules. If the category denies ViewChannel
    // to everyone and the channel allows it for the member, the member sees that channel but not
    // its siblings without such a rule.
    const PermissionSet inherited = categoryId.isEmpty() ? m_base : inCategory(categoryId);
    return apply(inherited, m_channelRules.value(channelId));
}

} // namespace nivola::devservice
