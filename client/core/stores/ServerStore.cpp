#include "ServerStore.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace nivola::client {

namespace {

// Stores `value` under `key` unless it is already there; answers whether the map changed. A
// missing entry counts as a change even for an empty value: "loaded, and empty" is state too.
template <typename T>
bool assign(QMap<QString, T>& map, const QString& key, const T& value)
{
    const auto it = map.constFind(key);
    if (it != map.cend() && *it == value)
        return false;
    map.insert(key, value);
    return true;
}

template <typename T>
bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Replaces the entry with the same id in place, or appends.
template <typename T>
QList<T> upserted(QList<T> list, const T& item)
{
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const T& entry) { return entry.id == item.id; });
    if (it != list.end())
        *it = item;
    else
        list.append(item);
    return list;
}

// Applies `change` to every entry of that user; answers whether any entry differs afterwards.
template <typename Change>
bool changeMember(QList<MemberInfo>& list, const QString& userId, const Change& change)
{
    bool changed = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).userId != userId)
            continue;
        MemberInfo member = list.at(i);
        change(member);
        if (member != list.at(i)) {
            list[i] = member; // detaches: earlier readers keep their copy
            changed = true;
        }
    }
    return changed;
}

} // namespace

ServerStore::ServerStore(QObject* parent) : QObject(parent) {}

std::optional<ServerSummary> ServerStore::server(const QString& serverId) const
{
    for (const ServerSummary& entry : m_servers) {
        if (entry.id == serverId)
            return entry;
    }
    return std::nullopt;
}

QList<CategoryInfo> ServerStore::categories(const QString& serverId) const
{
    return m_categories.value(serverId);
}

QList<ChannelInfo> ServerStore::channels(const QString& serverId) const
{
    return m_channels.value(serverId);
}

QList<MemberInfo> ServerStore::members(const QString& serverId) const
{
    return m_members.value(serverId);
}

QList<MemberInfo> ServerStore::memberDirectory(const QString& serverId) const
{
    return m_memberDirectory.value(serverId);
}

MemberDirectoryState ServerStore::memberDirectoryState(const QString& serverId) const
{
    return m_memberDirectoryState.value(serverId);
}

QList<RoleInfo> ServerStore::roles(const QString& serverId) const
{
    return m_roles.value(serverId);
}

QList<ServerCommand> ServerStore::commands(const QString& serverId) const
{
    return m_commands.value(serverId);
}

void ServerStore::setServers(const QList<ServerSummary>& servers)
{
    QList<ServerSummary> usable = servers;
    usable.removeIf([](const ServerSummary& server) { return !server.isUsable(); });
    if (assign(m_servers, usable))
        emit serversChanged();
}

void ServerStore::addServer(const ServerSummary& server)
{
    if (!server.isUsable())
        return;
    if (assign(m_servers, upserted(m_servers, server)))
        emit serversChanged();
}

void ServerStore::updateServer(const ServerSummary& server)
{
    if (!server.isUsable() || !this->server(server.id))
        return;
    if (assign(m_servers, upserted(m_servers, server)))
        emit serversChanged();
}

void ServerStore::removeServer(const QString& serverId)
{
    QList<ServerSummary> remaining = m_servers;
    remaining.removeIf([&](const ServerSummary& entry) { return entry.id == serverId; });
    const bool serversDiffer = assign(m_servers, remaining);
    const bool categoriesDiffer = m_categories.remove(serverId) > 0;
    const bool channelsDiffer = m_channels.remove(serverId) > 0;
    const bool membersDiffer = m_members.remove(serverId) > 0;
    const bool directoryDiffers = m_memberDirectory.remove(serverId) > 0;
    const bool directoryStateDiffers = m_memberDirectoryState.remove(serverId) > 0;
    const bool rolesDiffer = m_roles.remove(serverId) > 0;
    const bool commandsDiffer = m_commands.remove(serverId) > 0;

    bool activeServerDiffers = false;
    bool activeChannelDiffers = false;
    bool activeTextChannelDiffers = false;
    if (!serverId.isEmpty() && m_activeServerId == serverId) {
        activeServerDiffers = assign(m_activeServerId, QString());
        activeChannelDiffers = assign(m_activeChannelId, QString());
        activeTextChannelDiffers = assign(m_activeTextChannelId, QString());
    }

    if (serversDiffer)
        emit serversChanged();
    if (categoriesDiffer)
        emit categoriesChanged(serverId);
    if (channelsDiffer)
        emit channelsChanged(serverId);
    if (membersDiffer)
        emit membersChanged(serverId);
    if (directoryDiffers)
        emit memberDirectoryChanged(serverId);
    if (directoryStateDiffers)
        emit memberDirectoryStateChanged(serverId);
    if (rolesDiffer)
        emit rolesChanged(serverId);
    if (commandsDiffer)
        emit commandsChanged(serverId);
    if (activeServerDiffers)
        emit activeServerIdChanged();
    if (activeChannelDiffers)
        emit activeChannelIdChanged();
    if (activeTextChannelDiffers)
        emit activeTextChannelIdChanged();
}

void ServerStore::setActiveServer(const QString& serverId)
{
    QString firstText;
    for (const ChannelInfo& channel : m_channels.value(serverId)) {
        if (channel.isText()) {
            firstText = channel.id;
            break;
        }
    }
    const bool serverDiffers = assign(m_activeServerId, serverId);
    const bool channelDiffers = assign(m_activeChannelId, firstText);
    const bool textChannelDiffers = assign(m_activeTextChannelId, firstText);
    if (serverDiffers)
        emit activeServerIdChanged();
    if (channelDiffers)
        emit activeChannelIdChanged();
    if (textChannelDiffers)
        emit activeTextChannelIdChanged();
}

void ServerStore::setCategories(const QString& serverId, const QList<CategoryInfo>& categories)
{
    if (assign(m_categories, serverId, categories))
        emit categoriesChanged(serverId);
}

void ServerStore::addCategory(const CategoryInfo& category)
{
    const QString& serverId = category.serverId;
    if (assign(m_categories, serverId, upserted(m_categories.value(serverId), category)))
        emit categoriesChanged(serverId);
}

void ServerStore::setChannels(const QString& serverId, const QList<ChannelInfo>& channels)
{
    if (assign(m_channels, serverId, channels))
        emit channelsChanged(serverId);
}

void ServerStore::addChannel(const ChannelInfo& channel)
{
    const QString& serverId = channel.serverId;
    if (assign(m_channels, serverId, upserted(m_channels.value(serverId), channel)))
        emit channelsChanged(serverId);
}

void ServerStore::setMembers(const QString& serverId, const QList<MemberInfo>& members)
{
    if (assign(m_members, serverId, members))
        emit membersChanged(serverId);
}

void ServerStore::setMemberDirectoryPage(const QString& serverId, const MemberDirectoryPage& page)
{
    const bool directoryDiffers = assign(m_memberDirectory, serverId, page.members);
    const bool stateDiffers =
        assign(m_memberDirectoryState, serverId, MemberDirectoryState{page.nextCursor, false});
    if (directoryDiffers)
        emit memberDirectoryChanged(serverId);
    if (stateDiffers)
        emit memberDirectoryStateChanged(serverId);
}

void ServerStore::appendMemberDirectoryPage(const QString& serverId, const MemberDirectoryPage& page)
{
    QList<MemberInfo> directory = m_memberDirectory.value(serverId);
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(directory.size() + page.members.size());
    for (qsizetype i = 0; i < directory.size(); ++i)
        indexOf.insert(directory.at(i).userId, i);
    for (const MemberInfo& member : page.members) {
        const auto it = indexOf.constFind(member.userId);
        if (it != indexOf.cend()) {
            directory[*it] = member;
        } else {
            indexOf.insert(member.userId, directory.size());
            directory.append(member);
        }
    }
    // A page that names the cursor it was asked for with again would be asked for forever.
    const std::optional<QString> asked = m_memberDirectoryState.value(serverId).nextCursor;
    const std::optional<QString> next = page.nextCursor == asked ? std::nullopt : page.nextCursor;
    const bool directoryDiffers = assign(m_memberDirectory, serverId, directory);
    const bool stateDiffers = assign(m_memberDirectoryState, serverId, MemberDirectoryState{next, false});
    if (directoryDiffers)
        emit memberDirectoryChanged(serverId);
    if (stateDiffers)
        emit memberDirectoryStateChanged(serverId);
}

void ServerStore::setMemberDirectoryLoading(const QString& serverId, bool loading)
{
    MemberDirectoryState state = m_memberDirectoryState.value(serverId);
    state.loading = loading;
    if (assign(m_memberDirectoryState, serverId, state))
        emit memberDirectoryStateChanged(serverId);
}

void ServerStore::setRoles(const QString& serverId, const QList<RoleInfo>& roles)
{
    if (assign(m_roles, serverId, roles))
        emit rolesChanged(serverId);
}

void ServerStore::setCommands(const QString& serverId, const QList<ServerCommand>& commands)
{
    if (assign(m_commands, serverId, commands))
        emit commandsChanged(serverId);
}

template <typename Change>
void ServerStore::updateMember(const QString& serverId, const QString& userId, Change change)
{
    bool membersDiffer = false;
    bool directoryDiffers = false;
    if (const auto it = m_members.find(serverId); it != m_members.end())
        membersDiffer = changeMember(*it, userId, change);
    if (const auto it = m_memberDirectory.find(serverId); it != m_memberDirectory.end())
        directoryDiffers = changeMember(*it, userId, change);
    if (membersDiffer)
        emit membersChanged(serverId);
    if (directoryDiffers)
        emit memberDirectoryChanged(serverId);
}

template <typename Change>
void ServerStore::updateMemberEverywhere(const QString& userId, Change change)
{
    QStringList membersDiffer;
    QStringList directoryDiffers;
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
        if (changeMember(*it, userId, change))
            membersDiffer.append(it.key());
    }
    for (auto it = m_memberDirectory.begin(); it != m_memberDirectory.end(); ++it) {
        if (changeMember(*it, userId, change))
            directoryDiffers.append(it.key());
    }
    for (const QString& serverId : std::as_const(membersDiffer))
        emit membersChanged(serverId);
    for (const QString& serverId : std::as_const(directoryDiffers))
        emit memberDirectoryChanged(serverId);
}

void ServerStore::updateMemberRoles(const QString& serverId, const QString& userId,
                                    const QStringList& roleIds)
{
    updateMember(serverId, userId, [&](MemberInfo& member) { member.roleIds = roleIds; });
}

void ServerStore::updateMemberMute(const QString& serverId, const QString& userId, bool isMuted)
{
    updateMember(serverId, userId, [&](MemberInfo& member) { member.isMuted = isMuted; });
}

void ServerStore::updateMemberTextMute(const QString& serverId, const QString& userId, bool isTextMuted)
{
    updateMember(serverId, userId, [&](MemberInfo& member) { member.isTextMuted = isTextMuted; });
}

void ServerStore::updateMemberTimeout(const QString& serverId, const QString& userId,
                                      const std::optional<QString>& timedOutUntil)
{
    updateMember(serverId, userId, [&](MemberInfo& member) { member.timedOutUntil = timedOutUntil; });
}

void ServerStore::updateMemberMentionsEnabled(const QString& serverId, const QString& userId, bool enabled)
{
    updateMember(serverId, userId, [&](MemberInfo& member) { member.mentionsEnabled = enabled; });
}

void ServerStore::replaceMember(const QString& serverId, const MemberInfo& member)
{
    updateMember(serverId, member.userId, [&](MemberInfo& entry) { entry = member; });
}

void ServerStore::updateMemberStatus(const QString& userId, const QString& status)
{
    updateMemberEverywhere(userId, [&](MemberInfo& member) { member.status = status; });
}

void ServerStore::updateMemberProfile(const QString& userId, const QJsonObject& patch)
{
    updateMemberEverywhere(userId, [&](MemberInfo& member) { member = member.merged(patch); });
}

void ServerStore::setActiveChannel(const QString& channelId)
{
    if (assign(m_activeChannelId, channelId))
        emit activeChannelIdChanged();
}

void ServerStore::setActiveTextChannel(const QString& channelId)
{
    if (assign(m_activeTextChannelId, channelId))
        emit activeTextChannelIdChanged();
}

void ServerStore::reset()
{
    const bool serversDiffer = !m_servers.isEmpty();
    const QStringList categoryServers = m_categories.keys();
    const QStringList channelServers = m_channels.keys();
    const QStringList memberServers = m_members.keys();
    const QStringList directoryServers = m_memberDirectory.keys();
    const QStringList directoryStateServers = m_memberDirectoryState.keys();
    const QStringList roleServers = m_roles.keys();
    const QStringList commandServers = m_commands.keys();
    const bool activeServerDiffers = assign(m_activeServerId, QString());
    const bool activeChannelDiffers = assign(m_activeChannelId, QString());
    const bool activeTextChannelDiffers = assign(m_activeTextChannelId, QString());

    m_servers.clear();
    m_categories.clear();
    m_channels.clear();
    m_members.clear();
    m_memberDirectory.clear();
    m_memberDirectoryState.clear();
    m_roles.clear();
    m_commands.clear();

    if (serversDiffer)
        emit serversChanged();
    for (const QString& serverId : categoryServers)
        emit categoriesChanged(serverId);
    for (const QString& serverId : channelServers)
        emit channelsChanged(serverId);
    for (const QString& serverId : memberServers)
        emit membersChanged(serverId);
    for (const QString& serverId : directoryServers)
        emit memberDirectoryChanged(serverId);
    for (const QString& serverId : directoryStateServers)
        emit memberDirectoryStateChanged(serverId);
    for (const QString& serverId : roleServers)
        emit rolesChanged(serverId);
    for (const QString& serverId : commandServers)
        emit commandsChanged(serverId);
    if (activeServerDiffers)
        emit activeServerIdChanged();
    if (activeChannelDiffers)
        emit activeChannelIdChanged();
    if (activeTextChannelDiffers)
        emit activeTextChannelIdChanged();
}

} // namespace nivola::client
