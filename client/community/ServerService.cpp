/*
 * Runs the server side of the workspace: it fetches server data over the API, writes it into the
 * shared stores and joins or leaves the hub, while the page reads the result back through view
 * getters. Store signals are relayed as viewChanged, and those getters compute from the stores on
 * each call. startWorkspace() leads to openServer(), which loads a snapshot and then repairs the
 * channel selection. Coroutines take a copy of m_alive before they suspend and check it
 * afterwards, because the service may be destroyed in between.
 */
#include "ServerService.h"

#include "client/community/MemberGrouping.h"
#include "client/community/Permissions.h"
#include "client/core/EngineServices.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/CommunityApi.h"
#include "client/core/api/NotificationApi.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/records/CategoryInfo.h"
#include "client/core/records/Json.h"
#include "client/core/records/MemberInfo.h"
#include "client/core/records/RoleInfo.h"
#include "client/core/records/ServerCommand.h"
#include "client/core/records/ServerSummary.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/NotificationCenterStore.h"
#include "client/core/stores/ReadStateStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/realtime/ChatHubConnection.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace nivola::client {

Q_LOGGING_CATEGORY(lcServers, "servers")

namespace {

constexpr int kDirectoryPageSize = 120;

// A bare code, a web link or a "nivola://invite/…" link: the code is what follows "invite/".
QString extractInviteCode(const QString& input)
{
    // The capture stops at a slash, question mark or hash: "invite/Ab12?x=1" gives "Ab12". Letter
    // case is ignored only in matching the word "invite"; the code keeps its letters as typed, and
    // input without "invite/" is used whole after trimming.
    static const QRegularExpression link(QStringLiteral("invite/([^/?#]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = input.trimmed();
    const auto match = link.match(trimmed);
    return match.hasMatch() ? match.captured(1) : trimmed;
}

} // namespace

ServerService::ServerService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(dependencies),
      m_rail(new KeyedListModel({"id", "name", "initials", "iconUrl"}, this))
{
    // Connected before viewChanged below, so with direct delivery the rail already holds the new
    // rows when the page reads its properties again.
    connect(&m_deps.servers, &ServerStore::serversChanged, this, &ServerService::refreshRail);
    refreshRail();
    for (const auto signal : {&ServerStore::serversChanged, &ServerStore::activeServerIdChanged,
                              &ServerStore::activeChannelIdChanged, &ServerStore::activeTextChannelIdChanged})
        connect(&m_deps.servers, signal, this, &ServerService::viewChanged);
    connect(&m_deps.servers, &ServerStore::channelsChanged, this, &ServerService::viewChanged);
    connect(&m_deps.servers, &ServerStore::membersChanged, this, &ServerService::viewChanged);
    connect(&m_deps.workspace, &WorkspaceStore::changed, this, &ServerService::viewChanged);
    // The default lines are catalogue texts.
    connect(&m_deps.localizer, &Localizer::localeChanged, this, &ServerService::viewChanged);
}

// Coroutines still waiting hold their own reference to this flag; they see false when they resume
// and return before touching the destroyed members.
ServerService::~ServerService()
{
    *m_alive = false;
}

ServerService* ServerService::create(QQmlEngine* engine, QJSEngine*)
{
    return registeredService<ServerService>(engine);
}

QVariantMap ServerService::activeServer() const
{
    const auto server = m_deps.servers.server(m_deps.servers.activeServerId());
    // Empty outside the "server" workspace too, even while the store still has an active server;
    // centreKind() and centreChannel() rely on this to show nothing of it.
    if (!server || m_deps.workspace.activeWorkspace() != QLatin1String("server"))
        return {};
    const QString userId = m_deps.session.user() ? m_deps.session.user()->id : QString();
    return {{"id", server->id},
            {"name", server->name},
            {"initials", serverInitials(server->name)},
            {"iconUrl", server->iconUrl.value_or(QString())},
            {"backgroundUrl", server->backgroundUrl.value_or(QString())},
            {"isOwner", server->ownerId == userId}};
}

// Prefers the active channel whatever its type and falls back to the active text channel. With
// active id "v1" for a known voice channel the result is v1; with an empty or vanished active id
// and "t2" as the text id it is t2, if that is still a text channel.
std::optional<ChannelInfo> ServerService::centreChannelInfo() const
{
    const QList<ChannelInfo> channels = m_deps.servers.channels(m_deps.servers.activeServerId());
    const auto find = [&channels](const QString& id) -> std::optional<ChannelInfo> {
        for (const ChannelInfo& channel : channels) {
            if (channel.id == id)
                return channel;
        }
        return std::nullopt;
    };
    if (const auto active = find(m_deps.servers.activeChannelId()))
        return active;
    const auto text = find(m_deps.servers.activeTextChannelId());
    if (text && text->type == QLatin1String("text"))
        return text;
    return std::nullopt;
}

// Returns the channel's own type, or "waiting" while no server is shown or neither selected id is
// in its channel list.
QString ServerService::centreKind() const
{
    if (activeServer().isEmpty())
        return QStringLiteral("waiting");
    const auto channel = centreChannelInfo();
    return channel ? channel->type : QStringLiteral("waiting");
}

QVariantMap ServerService::centreChannel() const
{
    const auto channel = centreChannelInfo();
    if (!channel || activeServer().isEmpty())
        return {};
    return {{"id", channel->id},
            {"name", channel->name},
            {"topic", channel->topic.value_or(QString())},
            {"memberCount", int(m_deps.servers.members(m_deps.servers.activeServerId()).size())}};
}

QString ServerService::focusText() const
{
    for (const ChannelInfo& channel : m_deps.servers.channels(m_deps.servers.activeServerId())) {
        if (channel.type == QLatin1String("text") && channel.topic && !channel.topic->trimmed().isEmpty())
            return *channel.topic;
    }
    return m_deps.localizer.translate(QStringLiteral("app.page.serverFocusDefault"));
}

QString ServerService::centreSubtitle() const
{
    const auto channel = centreChannelInfo();
    if (channel && channel->topic && !channel->topic->trimmed().isEmpty())
        return *channel->topic;
    return m_deps.localizer.translate(QStringLiteral("app.page.serverFocusDefault"));
}

void ServerService::setStarting(bool starting)
{
    if (m_starting == starting)
        return;
    m_starting = starting;
    emit startingChanged();
}

void ServerService::refreshRail()
{
    QList<KeyedListModel::Row> rows;
    for (const ServerSummary& server : m_deps.servers.servers()) {
        // The inner values must follow the column order given to the model in the constructor: id,
        // name, initials, iconUrl.
        rows.append(
            {server.id,
             {server.id, server.name, serverInitials(server.name), server.iconUrl.value_or(QString())}});
    }
    m_rail->setRows(rows);
}

QCoro::Task<> ServerService::startWorkspace()
{
    const auto alive = m_alive;
    setStarting(true);
    auto center = notificationApi::getCenter(m_deps.api);
    const ApiResult list = co_await serverApi::getAll(m_deps.api);
    // A failed centre is an empty one; it is in place before the hub can change it.
    const NotificationCenterStore::CenterSnapshot snapshot = co_await center;
    if (!*alive)
        co_return;
    m_deps.notifications.applyCenterSnapshot(snapshot);
    // Without the list the workspace opens empty; nothing retries until the next start.
    const QList<ServerSummary> servers =
        list.ok ? json::list<ServerSummary>(list.value) : QList<ServerSummary>();
    if (!list.ok)
        qCWarning(lcServers) << "the server list could not be loaded";
    // Filled before starting turns false, so the page leaves its loading card with the rail
    // already in place.
    m_deps.servers.setServers(servers);
    setStarting(false);
    co_await m_deps.hub.startSignalR();
    if (!*alive)
        co_return;
    // A server may have become active while the hub was starting; the first one opens only if none
    // has.
    if (!servers.isEmpty() && m_deps.servers.activeServerId().isEmpty())
        co_await openServer(servers.first().id);
}

// Sends nine requests, waits for them all and only then writes to the stores, so a failure of one
// leaves the previous state untouched. Parts changed locally in the meantime are recognised by the
// counters that noteLocalChange() raises.
QCoro::Task<std::optional<QList<ChannelInfo>>> ServerService::loadServerSnapshot(QString serverId)
{
    const auto alive = m_alive;
    // Taken before the requests go out, since a change made after this point may be missing from
    // their replies. value() gives zeros for a server without local changes and adds no entry.
    const LocalChanges before = m_localChanges.value(serverId);
    ApiClient& api = m_deps.api;
    // Every request starts before the first is awaited, so they run side by side.
    auto server = serverApi::getServer(api, serverId);
    auto categories = serverApi::getChannelCategories(api, serverId);
    auto channels = serverApi::getChannels(api, serverId);
    auto members = serverApi::getMembers(api, serverId);
    auto directory = serverApi::getMemberDirectoryPage(api, serverId, kDirectoryPageSize);
    auto readStates = serverApi::getChannelReadStates(api, serverId);
    auto roles = serverApi::getRoles(api, serverId);
    auto commands = serverApi::getCommands(api, serverId);
    auto voiceState = serverApi::getVoiceState(api, serverId);
    QList<ApiResult> results;
    // Results are read by position below: 0 server, 1 categories, 2 channels, 3 members, 4
    // directory, 5 read states, 6 roles, 7 commands, 8 voice state. A request inserted in the
    // middle shifts these indexes.
    results.append(co_await server);
    results.append(co_await categories);
    results.append(co_await channels);
    results.append(co_await members);
    results.append(co_await directory);
    results.append(co_await readStates);
    results.append(co_await roles);
    results.append(co_await commands);
    results.append(co_await voiceState);
    if (!*alive)
        co_return std::nullopt;
    for (const ApiResult& result : results) {
        if (!result.ok) {
            qCWarning(lcServers) << "a part of server" << serverId << "could not be loaded";
            co_return std::nullopt;
        }
    }
    QList<ChannelInfo> channelList = json::list<ChannelInfo>(results[2].value);
    m_deps.servers.updateServer(ServerSummary::fromJson(results[0].value.toObject()));
    const LocalChanges after = m_localChanges.value(serverId);
    // If the layout counter was 2 at the start and noteLocalChange() made it 3 during the
    // requests, categories and channels stay as they are and the store's channels take the place
    // of the fetched ones. An unchanged members counter still lets the fetched members in.
    if (after.layout == before.layout) {
        m_deps.servers.setCategories(serverId, json::list<CategoryInfo>(results[1].value));
        m_deps.servers.setChannels(serverId, channelList);
    } else {
        channelList = m_deps.servers.channels(serverId);
    }
    if (after.members == before.members)
        m_deps.servers.setMembers(serverId, json::list<MemberInfo>(results[3].value));
    QStringList textChannelIds;
    for (const ChannelInfo& channel : channelList) {
        if (channel.type == QLatin1String("text"))
            textChannelIds.append(channel.id);
    }
    m_deps.readStates.setServerSnapshots(textChannelIds, json::list<ChannelReadState>(results[5].value));
    m_deps.servers.setMemberDirectoryPage(serverId,
                                          MemberDirectoryPage::fromJson(results[4].value.toObject()));
    m_deps.servers.setRoles(serverId, json::list<RoleInfo>(results[6].value));
    m_deps.servers.setCommands(serverId, json::list<ServerCommand>(results[7].value));
    co_return channelList;
}

// Moves the selection off channels that are no longer in the list. The text selection must name an
// existing text channel, otherwise the first one takes over, or an empty id when there is none.
// The active channel may be of any type: if set but gone it is replaced, and if empty it is filled
// only with replaceMissingActive.
void ServerService::repairSelection(const QList<ChannelInfo>& channels, bool replaceMissingActive)
{
    QString firstText;
    const auto contains = [&channels](const QString& id, bool textOnly) {
        return std::any_of(channels.begin(), channels.end(), [&](const ChannelInfo& channel) {
            return channel.id == id && (!textOnly || channel.type == QLatin1String("text"));
        });
    };
    for (const ChannelInfo& channel : channels) {
        if (channel.type == QLatin1String("text")) {
            firstText = channel.id;
            break;
        }
    }
    if (!contains(m_deps.servers.activeTextChannelId(), true))
        m_deps.servers.setActiveTextChannel(firstText);
    const QString active = m_deps.servers.activeChannelId();
    // With channels v1 (voice) and t1 (text), active "v1" stays, active "x9" becomes "t1", and an
    // empty active id becomes "t1" on opening but stays empty on a refresh.
    if ((active.isEmpty() && replaceMissingActive) || (!active.isEmpty() && !contains(active, false)))
        m_deps.servers.setActiveChannel(firstText);
}

QCoro::Task<> ServerService::refreshServerSnapshot(QString serverId)
{
    const auto alive = m_alive;
    const auto channels = co_await loadServerSnapshot(serverId);
    // The selection belongs to the active server: a reload of another one (an event about a
    // server in the background) must not move it.
    if (*alive && channels && m_deps.servers.activeServerId() == serverId)
        repairSelection(*channels, false);
}

// Switches the page first and loads afterwards, so channels already in the store can show at once.
// The ids are taken by value because the coroutine can outlive the call that started it: open()
// does not wait for it.
QCoro::Task<> ServerService::openServer(QString serverId, QString channelId)
{
    const auto alive = m_alive;
    m_deps.workspace.setActiveWorkspace(QStringLiteral("server"));
    m_deps.servers.setActiveServer(serverId);
    // selectChannel() searches the active server's channels, so the server has to be set first; a
    // channel not yet known is ignored here and tried again after the snapshot.
    if (!channelId.isEmpty())
        selectChannel(channelId);
    m_deps.hub.joinServer(serverId);
    const auto channels = co_await loadServerSnapshot(serverId);
    // The user may have opened another server during the load; its selection must not be moved by
    // this late result.
    if (!*alive || !channels || m_deps.servers.activeServerId() != serverId)
        co_return;
    // A channel of a server not loaded before is known only now.
    if (!channelId.isEmpty() && m_deps.servers.activeTextChannelId() != channelId)
        selectChannel(channelId);
    repairSelection(*channels, true);
}

QCoro::Task<> ServerService::fetchMoreMembers(QString serverId)
{
    const auto alive = m_alive;
    const MemberDirectoryState state = m_deps.servers.memberDirectoryState(serverId);
    // One page at a time: the mark set below turns away a second call while the request runs.
    // Without a nextCursor there is no further page to ask for.
    if (state.loading || !state.nextCursor)
        co_return;
    m_deps.servers.setMemberDirectoryLoading(serverId, true);
    const ApiResult page = co_await serverApi::getMemberDirectoryPage(m_deps.api, serverId,
                                                                      kDirectoryPageSize, state.nextCursor);
    if (!*alive)
        co_return;
    if (!page.ok) {
        m_deps.servers.setMemberDirectoryLoading(serverId, false);
        m_deps.toasts.error(m_deps.localizer.translate(QStringLiteral("social.memberDirectoryLoadFailed")));
        co_return;
    }
    m_deps.servers.appendMemberDirectoryPage(serverId, MemberDirectoryPage::fromJson(page.value.toObject()));
}

// Looks only at the active server's known channels, so an unknown id changes nothing. A text
// channel becomes both the text selection and the active channel; another type becomes active only
// and leaves the text selection for centreChannelInfo() to fall back on.
void ServerService::selectChannel(const QString& channelId)
{
    for (const ChannelInfo& channel : m_deps.servers.channels(m_deps.servers.activeServerId())) {
        if (channel.id != channelId)
            continue;
        // Voice rooms join with their feature. Opening a text channel reads it: its count and
        // mentions clear here, and the service hears of the mentions (errors ignored).
        if (channel.type == QLatin1String("text")) {
            m_deps.readStates.clearCount(channelId);
            m_deps.notifications.markChannelNotificationsAsRead(channelId);
            notificationApi::markChannelAsRead(m_deps.api, channelId);
            m_deps.servers.setActiveTextChannel(channelId);
        }
        m_deps.servers.setActiveChannel(channelId);
        return;
    }
}

void ServerService::dropServer(const QString& serverId)
{
    // Voice sessions leave here too once they exist.
    const QString activeChannel = m_deps.servers.activeChannelId();
    // The active channel is left on the hub only if it belongs to the dropped server; dropping a
    // background server keeps the open channel joined.
    for (const ChannelInfo& channel : m_deps.servers.channels(serverId)) {
        if (channel.id == activeChannel) {
            m_deps.hub.leaveChannel(activeChannel);
            break;
        }
    }
    m_deps.hub.leaveServer(serverId);
    m_deps.servers.removeServer(serverId);
}

QVariantMap ServerService::serverActions(const QString& serverId) const
{
    const auto server = m_deps.servers.server(serverId);
    if (!server)
        return {};
    const QString userId = m_deps.session.user() ? m_deps.session.user()->id : QString();
    // Either permission is enough. A user granted only ManageInvites gets canOpenSettings false
    // and canOpenSettingsFromSidebar true.
    const bool settings = hasServerPermission(&*server, QStringLiteral("ManageServerSettings"), userId) ||
                          hasServerPermission(&*server, QStringLiteral("ManageRoles"), userId);
    // The channel sidebar's header also offers it to those who only manage invites.
    const bool settingsFromSidebar =
        settings || hasServerPermission(&*server, QStringLiteral("ManageInvites"), userId);
    return {{"canOpenSettings", settings},
            {"canOpenSettingsFromSidebar", settingsFromSidebar},
            {"isOwner", server->ownerId == userId}};
}

void ServerService::showFriends()
{
    m_deps.workspace.setActiveWorkspace(QStringLiteral("friends"));
}

QCoro::Task<std::optional<QString>> ServerService::createServer(QString name)
{
    const auto alive = m_alive;
    const ApiResult created = co_await serverApi::create(m_deps.api, name.trimmed());
    if (!*alive)
        co_return std::nullopt;
    if (!created.ok)
        co_return m_deps.localizer.describeApiError(created.error,
                                                    QStringLiteral("createServer.error.generic"));
    const ServerSummary server = ServerSummary::fromJson(created.value.toObject());
    // A successful reply that does not give a usable server is shown as an error and does not
    // reach the store.
    if (!server.isUsable())
        co_return m_deps.localizer.translate(QStringLiteral("createServer.error.generic"));
    m_deps.servers.addServer(server);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ServerService::joinByInvite(QString codeOrLink)
{
    const auto alive = m_alive;
    const QString code = extractInviteCode(codeOrLink);
    const ApiResult joined = co_await inviteApi::join(m_deps.api, code);
    if (!*alive)
        co_return std::nullopt;
    if (!joined.ok)
        co_return m_deps.localizer.describeApiError(joined.error,
                                                    QStringLiteral("createServer.error.invalidInvite"));
    const ServerSummary server = ServerSummary::fromJson(joined.value.toObject());
    if (!server.isUsable())
        co_return m_deps.localizer.translate(QStringLiteral("createServer.error.invalidInvite"));
    m_deps.servers.addServer(server);
    co_return std::nullopt;
}

QCoro::Task<bool> ServerService::removeServer(QString serverId, bool fromRail)
{
    const auto alive = m_alive;
    const auto server = m_deps.servers.server(serverId);
    const QString userId = m_deps.session.user() ? m_deps.session.user()->id : QString();
    // Decided once before the request, so the call and the messages below agree even if the store
    // changes meanwhile. A server the store does not know is left, not deleted.
    const bool deleting = server && server->ownerId == userId;
    ApiResult result;
    if (deleting)
        result = co_await serverApi::remove(m_deps.api, serverId);
    else
        result = co_await serverApi::leave(m_deps.api, serverId);
    if (!*alive)
        co_return false;
    if (!result.ok) {
        m_deps.toasts.error(m_deps.localizer.describeApiError(
            result.error, deleting ? QStringLiteral("serverManage.error.delete")
                                   : QStringLiteral("serverManage.error.leave")));
        co_return false;
    }
    // Asked after the wait, so that a switch made during the request counts, but before the store
    // drops the server.
    const bool wasActive = m_deps.servers.activeServerId() == serverId;
    m_deps.hub.leaveServer(serverId);
    m_deps.servers.removeServer(serverId);
    if (!fromRail) {
        showFriends();
    } else if (wasActive && m_deps.workspace.activeWorkspace() == QLatin1String("server") &&
               !m_deps.servers.servers().isEmpty()) {
        // The removed server is already out of the list, so the first one is another. Its load is
        // not awaited, and the toast and the result do not wait for it.
        openServer(m_deps.servers.servers().first().id);
    }
    m_deps.toasts.success(m_deps.localizer.translate(deleting
                                                         ? QStringLiteral("serverManage.success.delete")
                                                         : QStringLiteral("serverManage.success.leave")));
    co_return true;
}

} // namespace nivola::client
