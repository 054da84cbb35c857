#pragma once

#include "Database.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace nivola::devservice {

// The permission catalogue, in display order. Names travel on the wire; the bits are ours.
enum class Permission : int {
    Administrator,
    ManageServerSettings,
    CreateInvites,
    ManageInvites,
    CreateChannels,
    EditChannels,
    DeleteChannels,
    ManageChannelOrder,
    ManageRoles,
    KickMembers,
    MuteMembers,
    MoveMembers,
    ManageMessages,
    AddReactions,
    ManageReactions,
    ManageCustomEmoji,
    UseExternalEmoji,
    BanMembers,
    TimeoutMembers,
    ViewChannel,
    SendMessages,
    ReadMessageHistory,
    Connect,
    Speak,
    Stream,
};

using PermissionSet = quint32;

namespace permissions {

[[nodiscard]] const QStringList& names();
[[nodiscard]] constexpr PermissionSet bit(Permission permission)
{
    return PermissionSet(1) << int(permission);
}
[[nodiscard]] PermissionSet all();
// Unknown names are dropped, so stored data from elsewhere cannot grant anything new.
[[nodiscard]] PermissionSet fromNames(const QStringList& names);
[[nodiscard]] QStringList toNames(PermissionSet set);
// The stored form: a JSON list of names.
[[nodiscard]] PermissionSet fromStored(const QVariant& text);
[[nodiscard]] QString toStored(PermissionSet set);
[[nodiscard]] QString toStored(const QStringList& names);

} // namespace permissions

// What one user may do in one server. Server permissions are the union of the default role's and
// the member's roles'; the owner and holders of Administrator have everything. In a category the
// category's overrides apply on top, in a channel the category's and then the channel's; each set
// of overrides applies the default-role rule, then the member's role rules together, then the
// member's own rule, each denying first and allowing after.
class ServerAccess
{
public:
    // Loads the server's roles and overrides as they concern the user.
    [[nodiscard]] static ServerAccess load(Database& db, const QString& serverId, const QString& userId);

    [[nodiscard]] bool serverExists() const { return m_exists; }
    [[nodiscard]] bool isMember() const { return m_member; }
    [[nodiscard]] bool isOwner() const { return m_owner; }
    [[nodiscard]] const QString& userId() const { return m_userId; }
    [[nodiscard]] const QString& ownerId() const { return m_ownerId; }

    // The server-wide permissions as the server record lists them (everything for the owner and
    // administrators; nothing for non-members).
    [[nodiscard]] PermissionSet server() const;
    [[nodiscard]] bool can(Permission permission) const { return server() & permissions::bit(permission); }

    // A category's permissions, for acting on the category itself.
    [[nodiscard]] PermissionSet inCategory(const QString& categoryId) const;
    // A channel's effective permissions; `categoryId` is the channel's category or empty.
    [[nodiscard]] PermissionSet inChannel(const QString& channelId, const QString& categoryId) const;
    [[nodiscard]] bool canInChannel(const QString& channelId, const QString& categoryId,
                                    Permission permission) const
    {
        return inChannel(channelId, categoryId) & permissions::bit(permission);
    }

private:
    struct Rule
    {
        enum class Target { Everyone, Role, Member } target = Target::Everyone;
        QString roleId;
        QString userId;
        PermissionSet allow = 0;
        PermissionSet deny = 0;
    };

    [[nodiscard]] bool hasEverything() const;
    [[nodiscard]] PermissionSet apply(PermissionSet base, const QList<Rule>& rules) const;

    bool m_exists = false;
    bool m_member = false;
    bool m_owner = false;
    QString m_userId;
    QString m_ownerId;
    QString m_defaultRoleId;
    QSet<QString> m_roleIds;
    PermissionSet m_base = 0;
    QHash<QString, QList<Rule>> m_channelRules;
    QHash<QString, QList<Rule>> m_categoryRules;
};

} // namespace nivola::devservice
