#pragma once

#include "client/core/records/CategoryInfo.h"
#include "client/core/records/ChannelInfo.h"
#include "client/core/records/MemberInfo.h"
#include "client/core/records/RoleInfo.h"
#include "client/core/records/ServerCommand.h"
#include "client/core/records/ServerSummary.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace nivola::client {

// Paging state of one server's member directory.
struct MemberDirectoryState
{
    std::optional<QString> nextCursor; // none once the last page is in, or before the first
    bool loading = false;

    bool operator==(const MemberDirectoryState&) const = default;
};

// The user's servers and everything loaded for each of them, plus the active server and channels.
//
// Ids use an empty QString for "none". Per-server getters answer an empty list (or a default
// state) for a server with nothing loaded. Every action swaps in new values and emits only for
// what actually changed; signals are emitted after the whole action is applied, so a handler
// always reads a consistent store.
class ServerStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString activeServerId READ activeServerId NOTIFY activeServerIdChanged)
    Q_PROPERTY(QString activeChannelId READ activeChannelId NOTIFY activeChannelIdChanged)
    Q_PROPERTY(QString activeTextChannelId READ activeTextChannelId NOTIFY activeTextChannelIdChanged)

public:
    explicit ServerStore(QObject* parent = nullptr);

    // In the order the service listed them.
    [[nodiscard]] QList<ServerSummary> servers() const { return m_servers; }
    [[nodiscard]] std::optional<ServerSummary> server(const QString& serverId) const;
    [[nodiscard]] QString activeServerId() const { return m_activeServerId; }
    [[nodiscard]] QList<CategoryInfo> categories(const QString& serverId) const;
    [[nodiscard]] QList<ChannelInfo> channels(const QString& serverId) const;
    // The full member list. Its absence matters (a server whose list was never loaded is not
    // offered as an invite target), hence hasMembers.
    [[nodiscard]] QList<MemberInfo> members(const QString& serverId) const;
    [[nodiscard]] bool hasMembers(const QString& serverId) const { return m_members.contains(serverId); }
    [[nodiscard]] QList<MemberInfo> memberDirectory(const QString& serverId) const;
    [[nodiscard]] MemberDirectoryState memberDirectoryState(const QString& serverId) const;
    [[nodiscard]] QList<RoleInfo> roles(const QString& serverId) const;
    [[nodiscard]] QList<ServerCommand> commands(const QString& serverId) const;
    // The selected channel of the active server, text or voice.
    [[nodiscard]] QString activeChannelId() const { return m_activeChannelId; }
    // The text channel whose timeline is shown; it stays put while a voice channel is selected.
    [[nodiscard]] QString activeTextChannelId() const { return m_activeTextChannelId; }

    void setServers(const QList<ServerSummary>& servers);
    // A server already listed under the same id is replaced in place rather than listed twice.
    void addServer(const ServerSummary& server);
    void updateServer(const ServerSummary& server);
    void removeServer(const QString& serverId);
    // Selects the first text channel of the server's loaded channels, or none.
    void setActiveServer(const QString& serverId);

    void setCategories(const QString& serverId, const QList<CategoryInfo>& categories);
    void addCategory(const CategoryInfo& category);
    void setChannels(const QString& serverId, const QList<ChannelInfo>& channels);
    void addChannel(const ChannelInfo& channel);
    void setMembers(const QString& serverId, const QList<MemberInfo>& members);
    void setMemberDirectoryPage(const QString& serverId, const MemberDirectoryPage& page);
    // Merges by user id: pages may repeat members as the directory shifts under the cursor.
    void appendMemberDirectoryPage(const QString& serverId, const MemberDirectoryPage& page);
    void setMemberDirectoryLoading(const QString& serverId, bool loading);
    void setRoles(const QString& serverId, const QList<RoleInfo>& roles);
    void setCommands(const QString& serverId, const QList<ServerCommand>& commands);

    // These change the member in both the full list and the directory of that server.
    void updateMemberRoles(const QString& serverId, const QString& userId, const QStringList& roleIds);
    void updateMemberMute(const QString& serverId, const QString& userId, bool isMuted);
    void updateMemberTextMute(const QString& serverId, const QString& userId, bool isTextMuted);
    void updateMemberTimeout(const QString& serverId, const QString& userId,
                             const std::optional<QString>& timedOutUntil);
    void updateMemberMentionsEnabled(const QString& serverId, const QString& userId, bool enabled);
    // The service's fresh record of one member (after a nickname change, say).
    void replaceMember(const QString& serverId, const MemberInfo& member);
    // These change the user in every server.
    void updateMemberStatus(const QString& userId, const QString& status);
    void updateMemberProfile(const QString& userId, const QJsonObject& patch);

    void setActiveChannel(const QString& channelId);
    void setActiveTextChannel(const QString& channelId);

    void reset();

signals:
    void serversChanged();
    void activeServerIdChanged();
    void activeChannelIdChanged();
    void activeTextChannelIdChanged();
    void categoriesChanged(const QString& serverId);
    void channelsChanged(const QString& serverId);
    void membersChanged(const QString& serverId);
    void memberDirectoryChanged(const QString& serverId);
    void memberDirectoryStateChanged(const QString& serverId);
    void rolesChanged(const QString& serverId);
    void commandsChanged(const QString& serverId);

private:
    template <typename Change>
    void updateMember(const QString& serverId, const QString& userId, Change change);
    template <typename Change>
    void updateMemberEverywhere(const QString& userId, Change change);

    QList<ServerSummary> m_servers;
    QString m_activeServerId;
    // Ordered maps so that per-server signals of one action come in a stable order.
    QMap<QString, QList<CategoryInfo>> m_categories;
    QMap<QString, QList<ChannelInfo>> m_channels;
    QMap<QString, QList<MemberInfo>> m_members;
    QMap<QString, QList<MemberInfo>> m_memberDirectory;
    QMap<QString, MemberDirectoryState> m_memberDirectoryState;
    QMap<QString, QList<RoleInfo>> m_roles;
    QMap<QString, QList<ServerCommand>> m_commands;
    QString m_activeChannelId;
    QString m_activeTextChannelId;
};

} // namespace nivola::client
