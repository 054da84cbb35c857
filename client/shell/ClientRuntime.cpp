/*
 * Assembles the client: it supplies defaults for services the environment lacks, creates the
 * stores and services, wires them together, then loads the QML root into the window. Services that
 * need one another are joined by callbacks which read members through `this`, so a callback may
 * name an object created further down, provided that it runs after `createStores` has assigned it.
 * Links, tray actions and notifications enter here and are passed on to the session, the presence,
 * or the server and conversation services. With no window, everything is built except the view.
 */
#include "ClientRuntime.h"

#include "ButtonKeys.h"

#include "AppUpdatesSection.h"

#include "client/community/ChannelActions.h"
#include "client/community/ChannelLayout.h"
#include "client/community/ServerService.h"
#include "client/community/ServerSettingsActions.h"
#include "client/core/EngineServices.h"
#include "client/core/HostBridge.h"
#include "client/core/HostTray.h"
#include "client/core/MemoryStorage.h"
#include "client/core/ReducedMotionProbe.h"
#include "client/core/Scheduler.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/Theme.h"
#include "client/core/WindowControl.h"
#include "client/core/api/ApiClient.h"
#include "client/core/api/NotificationApi.h"
#include "client/core/api/RealtimeControl.h"
#include "client/core/i18n/Localizer.h"
#include "client/core/records/NotificationItem.h"
#include "client/core/records/ServerSummary.h"
#include "client/core/session/HandoffExchange.h"
#include "client/core/session/LinkTargets.h"
#include "client/core/session/SessionStore.h"
#include "client/core/session/UserPresence.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/ConversationStore.h"
#include "client/core/stores/ExternalLinkStore.h"
#include "client/core/stores/FriendsStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/MemberPopoutStore.h"
#include "client/core/stores/NotificationCenterStore.h"
#include "client/core/stores/PresencePreferenceStore.h"
#include "client/core/stores/ProfileModalStore.h"
#include "client/core/stores/ReadStateStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/core/stores/SettingsStore.h"
#include "client/core/stores/ToastStore.h"
#include "client/core/stores/WorkspaceStore.h"
#include "client/core/upload/PresignedUpload.h"
#include "client/messaging/ChannelComposer.h"
#include "client/messaging/ChannelTimeline.h"
#include "client/messaging/NotificationCenter.h"
#include "client/realtime/ChatHubConnection.h"
#include "client/realtime/HubHandlers.h"
#include "client/shell/KeyboardShortcuts.h"
#include "client/shell/QuickSwitcher.h"
#include "client/shell/ReconnectAction.h"
#include "client/shell/SignedInScope.h"
#include "client/shell/StartupUpdateFlow.h"
#include "client/social/ConversationCentre.h"
#include "client/social/ConversationComposer.h"
#include "client/social/ConversationHubHandlers.h"
#include "client/social/ConversationInbox.h"
#include "client/social/ConversationService.h"
#include "client/social/ConversationTimelineSource.h"
#include "client/social/FriendsService.h"
#include "client/social/GroupRename.h"
#include "client/social/MemberPicker.h"

#include <nivola/BuildSettings.h>

#include <QJsonArray>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

// The QML modules are linked in statically; naming their plugins here keeps the linker from
// dropping them, and the root view could not import a dropped one.
Q_IMPORT_QML_PLUGIN(Nivola_CorePlugin)
Q_IMPORT_QML_PLUGIN(Nivola_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Nivola_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Nivola_CommunityPlugin)
Q_IMPORT_QML_PLUGIN(Nivola_MessagingPlugin)
Q_IMPORT_QML_PLUGIN(Nivola_SocialPlugin)

namespace nivola::client {

Q_LOGGING_CATEGORY(lcApp, "app")

ClientRuntime::ClientRuntime(ClientEnvironment environment, QQuickWindow* window,
                             std::function<void()> reload, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_reload(std::move(reload))
{
    // Each default made here is owned by an `m_own...` member, while the rest of the code uses the
    // plain pointer in `m_env`, which is set either way. Objects passed in by the caller are not
    // owned and must outlive the runtime.
    if (!m_env.host) {
        m_ownHost = std::make_unique<AbsentHostBridge>();
        m_env.host = m_ownHost.get();
    }
    if (!m_env.localStorage) {
        m_ownLocalStorage = std::make_unique<MemoryStorage>();
        m_env.localStorage = m_ownLocalStorage.get();
    }
    if (!m_env.sessionStorage) {
        m_ownSessionStorage = std::make_unique<MemoryStorage>();
        m_env.sessionStorage = m_ownSessionStorage.get();
    }
    if (!m_env.credentials) {
        m_ownCredentials =
            std::make_unique<SecretServiceCredentialStore>(QString::fromUtf8(build::kApplicationId));
        m_env.credentials = m_ownCredentials.get();
    }

    if (!m_env.scheduler) {
        m_ownScheduler = std::make_unique<SystemScheduler>();
        m_env.scheduler = m_ownScheduler.get();
    }

    // The order matters: `createRootView` registers the pointers that `createStores` assigns.
    createStores();
    if (window)
        createRootView(window);
}

ClientRuntime::~ClientRuntime()
{
    // Views go first: they bind to the stores and services below. Then the stores and services,
    // before the stand-ins (host bridge, storage, clock) they hold references to.
    delete m_root;
    // The root item is a child of the window's content item, so resetting the engine would not
    // remove it; hence the delete first, while the engine its bindings run in still exists.
    m_engine.reset();
    // Signed-in work stops while everything it touches is still there.
    delete m_signedIn;
    // Both callbacks capture `this` and lead to the session, presence and hand-off objects, so
    // they are cut off before those are deleted.
    m_trayActions.cancel();
    m_deepLinks.cancel();
    qDeleteAll(children());
}

bool ClientRuntime::isHostPresent() const
{
    return m_env.host->isPresent();
}

void ClientRuntime::requestReload()
{
    // The callback may be empty, in which case a request to reload does nothing.
    if (m_reload)
        m_reload();
}

void ClientRuntime::createStores()
{
    // Settings are read before anything is shown, so the first frame already has the
    // user's language.
    m_settings = new SettingsStore(m_env.localStorage, this);
    // The localizer takes the settings store, so that one comes first. The same holds further
    // down: an object passed by reference has to be created before the one that takes it.
    m_localizer = new Localizer(m_settings, this);
    m_presencePreference = new PresencePreferenceStore(m_env.localStorage, this);
    m_workspace = new WorkspaceStore(this);
    m_servers = new ServerStore(this);
    m_toasts = new ToastStore(m_env.scheduler, this);
    m_memberPopout = new MemberPopoutStore(this);
    m_profileModal = new ProfileModalStore(this);
    m_hubStatus = new HubStatusStore(this);
    m_hubStatus->setScheduler(m_env.scheduler);
    m_messages = new ChannelMessageStore(this);
    m_conversations = new ConversationStore(this);
    m_friends = new FriendsStore(this);
    m_readStates = new ReadStateStore(this);
    m_notifications = new NotificationCenterStore(this);

    // The relay breaks a circle: the sign-out steps and the API client need control of the hub,
    // while the hub itself needs the API client. It is created without a target and gets one as
    // soon as the hub exists.
    m_realtime = std::make_unique<RealtimeRelay>();
    m_voice = std::make_unique<InertVoiceControl>();
    m_session = new SessionStore(m_env.credentials, m_env.localStorage, m_env.sessionStorage, this);
    // Empties what belongs to the account. A new store for account data needs its reset here, as
    // nothing else in this function clears one. The settings store is not in the list, so these
    // steps leave the user's theme alone.
    m_session->setSignOutSteps({
        [this] { m_voice->leaveVoiceChannel(); },
        [this] { m_realtime->stopSignalR(); },
        {
            [this] { m_presencePreference->reset(); },
            [this] { m_hubStatus->reset(); },
            [this] { m_servers->reset(); },
            [this] { m_messages->reset(); },
            [this] { m_readStates->reset(); },
            [this] { m_notifications->reset(); },
            [this] { m_conversations->reset(); },
            [this] { m_friends->reset(); },
            [this] { m_workspace->reset(); },
        },
    });
    // A lambda is passed rather than `m_reload` itself, so an empty callback is dealt with in
    // `requestReload`.
    m_api = new ApiClient(
        m_env.config, *m_env.credentials, *m_session, *m_realtime, *m_env.scheduler,
        [this] { requestReload(); }, this);
    m_handoff = new HandoffExchange(*m_api, *m_session, *m_toasts, *m_localizer, this);
    m_presence = new UserPresence(*m_api,
                                  {*m_session, *m_presencePreference, *m_hubStatus, *m_servers, *m_messages,
                                   *m_conversations, *m_toasts, *m_localizer, *m_env.localStorage},
                                  this);
    m_hub = new ChatHubConnection({*m_api, *m_env.credentials, *m_hubStatus, *m_presence,
                                   *m_presencePreference, *m_servers, *m_env.scheduler},
                                  {m_env.config.hubUrl()}, this);
    m_serverService = new ServerService({*m_api, *m_servers, *m_workspace, *m_session, *m_hub, *m_toasts,
                                         *m_localizer, *m_readStates, *m_notifications},
                                        this);
    m_channelActions = new ChannelActions(
        {*m_api, *m_servers, *m_session, *m_serverService, *m_toasts, *m_localizer, *m_env.scheduler}, this);
    m_uploader = std::make_unique<PresignedUploader>(*m_env.host);
    m_serverSettings = new ServerSettingsActions(
        {*m_api, *m_servers, *m_session, *m_serverService, *m_uploader, *m_toasts, *m_localizer}, this);
    // The friends and conversation services are created further down. The lambda reads the members
    // when it runs, so the registration must not be triggered before they are assigned.
    m_hub->setHandlerRegistration([this](signalr::HubConnection& connection) {
        registerHubHandlers(
            connection,
            {*m_servers, *m_presence, *m_messages, *m_hubStatus, *m_session,
             [this](const QString& serverId) { m_serverService->refreshServerSnapshot(serverId); },
             [this](const QString& serverId) { m_serverService->dropServer(serverId); },
             [this](const QString& channelId) { return m_hub->groups().joinedChannelId == channelId; },
             m_readStates, m_notifications,
             [this] { return m_conversations->activeConversationId().value_or(QString()); },
             [this](const QStringList& notificationIds) { reportNotificationsRead(notificationIds); },
             [this](const NotificationItem& item) {
                 // A request or its acceptance changes the friends lists.
                 if (item.type == QLatin1String("friendRequest") ||
                     item.type == QLatin1String("friendAccepted") || item.friendshipId)
                     m_friendsService->reloadOverview();
             }});
        registerFriendsHubHandlers(connection, *m_friendsService, *m_friends, *m_servers,
                                   [this](const QString& conversationId) {
                                       m_conversationService->refreshConversation(conversationId);
                                   });
        registerConversationHubHandlers(
            connection, {*m_conversations, *m_hubStatus, [this](const QString& conversationId) {
                             m_conversationService->refreshConversation(conversationId);
                         }});
    });
    // From here on the relay reaches the hub; the sign-out step and the API client know only the
    // relay.
    m_realtime->setTarget(m_hub);
    m_timeline = new ChannelTimeline({*m_api, *m_messages, *m_servers, *m_session, *m_hub, *m_hubStatus,
                                      *m_toasts, *m_localizer, *m_env.scheduler, *m_readStates},
                                     this);
    m_composer = new ChannelComposer({*m_api, *m_messages, *m_servers, *m_session, *m_toasts, *m_localizer,
                                      *m_env.scheduler,
                                      [this](const QString& channelId) { m_hub->sendTyping(channelId); }},
                                     this);
    m_conversationService = new ConversationService(
        {*m_api, *m_conversations, *m_workspace, *m_session, *m_toasts, *m_localizer}, this);
    m_conversationSource =
        new ConversationTimelineSource({*m_api, *m_conversations, *m_workspace, *m_hub, *m_localizer}, this);
    m_conversationInbox = new ConversationInbox(
        {*m_conversations, *m_workspace, *m_session, *m_localizer, *m_notifications}, this);
    m_conversationCentre = new ConversationCentre({*m_api, *m_conversations, *m_conversationService,
                                                   *m_workspace, *m_session, *m_hub, *m_hubStatus, *m_toasts,
                                                   *m_localizer, *m_env.scheduler, *m_notifications},
                                                  this);
    // `m_friendsService` is still unset at this point. The last callback reads it only when
    // called, so it must not be called during construction.
    m_conversationComposer = new ConversationComposer(
        {*m_conversationService, *m_conversationCentre, *m_session, *m_toasts, *m_localizer, *m_env.scheduler,
         [this](const QString& conversationId) { m_hub->sendConversationTyping(conversationId); },
         [this] { m_friendsService->reloadOverview(); }},
        this);
    m_friendsService =
        new FriendsService({*m_api, *m_friends, *m_servers, *m_conversationService, *m_conversations,
                            *m_workspace, *m_session, *m_toasts, *m_localizer, *m_env.scheduler},
                           this);
    // The centre and the friends service depend on each other. Both exist now, so each gets a
    // callback to the other: the centre asks for the contacts, and the service tells it when they
    // have changed.
    m_conversationCentre->setContacts([this] { return m_friendsService->contacts(); });
    m_friendsService->setContactsChanged([this] { m_conversationCentre->contactsChanged(); });
    m_memberPicker = new MemberPicker({*m_conversationService, *m_conversationCentre, *m_localizer}, this);
    m_groupRename = new GroupRename({*m_conversationService, *m_conversationCentre, *m_localizer}, this);
    m_notificationCenter =
        new NotificationCenter({*m_api, *m_notifications, *m_servers, *m_localizer, *m_env.scheduler}, this);
    m_notificationCenter->setNavigator(
        {[this](const QString& serverId, const QString& channelId, const QString& messageId) {
             // Opens the place a notification points to. If its server is not in the list, for
             // example because the user has left it, nothing happens.
             const QList<ServerSummary> known = m_servers->servers();
             if (std::none_of(known.begin(), known.end(),
                              [&serverId](const ServerSummary& server) { return server.id == serverId; }))
                 return;
             // A jump needs both a channel and a message. It is queued before anything is opened,
             // so the target is already waiting when the opening starts.
             if (!channelId.isEmpty() && !messageId.isEmpty())
                 m_messages->queueJumpTarget(
                     {serverId, channelId, messageId, QStringLiteral("notification")});
             // Only a server that is not on screen is opened; in the one shown, a change of
             // channel is enough. With server "alpha" active in the "server" workspace, a
             // notification for its channel "news" runs `selectChannel`; from the inbox, the same
             // one runs `openServer`.
             if (m_servers->activeServerId() != serverId ||
                 m_workspace->activeWorkspace() != QLatin1String("server"))
                 m_serverService->openServer(serverId, channelId);
             else if (!channelId.isEmpty())
                 m_serverService->selectChannel(channelId);
         },
         [this](const QString& conversationId) { m_conversationService->openConversation(conversationId); }});
    m_appUpdates = new AppUpdatesSection(*m_env.host, *m_toasts, *m_localizer, this);
    m_startupUpdate = new StartupUpdateFlow(*m_env.host, *m_localizer, *m_env.scheduler, this);
    m_externalLinks = new ExternalLinkStore(*m_env.host, *m_toasts, *m_localizer, this);
    m_quickSwitcher = new QuickSwitcher(
        *m_servers, *m_workspace, *m_session,
        [this](const QString& serverId, const QString& channelId) {
            m_serverService->openServer(serverId, channelId);
        },
        this);
    m_quickSwitcher->setConversations(
        [this] {
            // Built anew at each call in the service's order. Title and avatar come from the
            // inbox's row, so a conversation reads the same in both places.
            QList<SwitcherEntry> entries;
            for (const ConversationSummary& summary : m_conversationService->orderedSummaries()) {
                const ConversationInbox::Row row = m_conversationInbox->readRow(summary);
                // The detail names the kind, as the inbox does.
                const QString kind =
                    m_localizer->translate(summary.isGroup() ? QStringLiteral("social.inbox.groupLabel")
                                                             : QStringLiteral("social.inbox.directLabel"));
                entries.append(
                    {QStringLiteral("conversation"), summary.id, row.title, {}, {}, {}, kind, row.avatarUrl});
            }
            return entries;
        },
        *m_conversations);
    m_shortcuts = new KeyboardShortcuts(*m_localizer, *m_session, this);
    // The side column shown: the open server's text channels in list order, or the inbox's
    // conversations as listed.
    m_shortcuts->setPlaces(
        {[this] {
             QList<NavigationPlace> places;
             // Any workspace other than "server" counts as the inbox. The two callbacks below make
             // the same choice, so the list, the current place and the selection have to be
             // changed together.
             if (m_workspace->activeWorkspace() != QLatin1String("server")) {
                 for (const ConversationInbox::Row& row : m_conversationInbox->rows())
                     places.append({row.id, m_notifications->conversationUnreadCount(row.id) > 0});
                 return places;
             }
             const QString serverId = m_servers->activeServerId();
             const QList<ChannelInfo> channels = m_servers->channels(serverId);
             const LayoutOrder order =
                 layoutOrder(m_servers->categories(serverId), channels, m_localizer->locale());
             // Flattens the layout: a category is replaced by its channels. Top-level channel
             // "general" followed by a category holding "chess" and "poker" gives general, chess,
             // poker.
             QStringList ids;
             for (const LayoutItem& item : order.topLevel) {
                 if (item.kind == LayoutItemKind::Channel)
                     ids << item.id;
                 else
                     ids << order.channelsByCategory.value(item.id);
             }
             // An id without a matching channel is skipped. The flag is true when either the
             // channel's read-state count or its tag count is above zero.
             for (const QString& id : ids) {
                 const auto channel = std::find_if(channels.begin(), channels.end(),
                                                   [&id](const ChannelInfo& c) { return c.id == id; });
                 // Voice channels are left out: opening one would join its room.
                 if (channel != channels.end() && channel->isText())
                     places.append(
                         {id, m_readStates->count(id) > 0 || m_notifications->channelTagCount(id) > 0});
             }
             return places;
         },
         [this] {
             return m_workspace->activeWorkspace() == QLatin1String("server")
                        ? m_servers->activeTextChannelId()
                        : m_workspace->selectedConversationId().value_or(QString());
         },
         [this](const QString& id) {
             if (m_workspace->activeWorkspace() == QLatin1String("server"))
                 m_serverService->selectChannel(id);
             else
                 m_conversationInbox->select(id);
         }});
    // The flag is false for each server, and while the inbox is shown no server counts as the
    // current one.
    m_shortcuts->setServers({[this] {
                                 QList<NavigationPlace> places;
                                 for (const ServerSummary& server : m_servers->servers())
                                     places.append({server.id, false});
                                 return places;
                             },
                             [this] {
                                 return m_workspace->activeWorkspace() == QLatin1String("server")
                                            ? m_servers->activeServerId()
                                            : QString();
                             },
                             [this](const QString& id) { m_serverService->openServer(id); }});
    m_reconnect = new ReconnectAction(*m_realtime, *m_hubStatus, this);

    // Comes after the services above are built, since reading a stored session may lead to calls
    // on them.
    m_session->initFromStorage();
    m_startupUpdate->start();
    if (m_env.host->isPresent()) {
        // The tray's sign-out item and presence submenu follow the session and the chosen presence.
        const auto syncTray = [this] { syncTrayMenu(); };
        connect(m_session, &SessionStore::changed, this, syncTray);
        connect(m_presencePreference, &PresencePreferenceStore::preferenceChanged, this, syncTray);
        // The signals report only later changes, so the present state is sent once here.
        syncTray();
        m_trayActions =
            subscribeTrayActions(*m_env.host, [this](const QJsonObject& action) { applyTrayAction(action); });
        // Links from the desktop: those the process was started with, then each new one.
        m_deepLinks =
            m_env.host->subscribe(QStringLiteral("deep-link://new-url"), [this](const QJsonValue& payload) {
                QStringList links;
                for (const QJsonValue& link : payload.toArray())
                    links.append(link.toString());
                openLinks(links);
            });
        openLinks(m_env.host->currentLinks());
    }
    // The workspace starts at every sign-in (its data and the hub); signing out stops the hub
    // and resets the stores (sign-out steps).
    m_signedIn = new SignedInScope(*m_session, this);
    // Nothing needs undoing through this scope: an empty stop is enough because the sign-out steps
    // do that work.
    m_signedIn->add([this] {
        m_serverService->startWorkspace();
        // The conversation list and the friends overview load beside the servers.
        m_conversationService->loadList();
        m_friendsService->refreshFriendsOverview();
        return SignedInScope::Stop();
    });
    // Invites from the hand-off go through `openInvite` too, so without a session they are kept
    // like any other.
    m_handoff->setInviteOpener([this](const QString& inviteCode) { openInvite(inviteCode); });
    // Hands over an invite kept by `openInvite`. The exchange empties the field before the call,
    // so a further `changed` finds nothing and the invite is opened once.
    connect(m_session, &SessionStore::changed, this, [this] {
        if (m_session->isAuthenticated() && !m_pendingInvite.isEmpty())
            openInvite(std::exchange(m_pendingInvite, QString()));
    });

    m_theme = new Theme(this);
    Theme::installEmojiFallback();
    const auto applyAppearance = [this] {
        m_theme->setName(m_settings->theme());
        m_theme->setPerformanceMode(m_settings->performanceMode());
    };
    connect(m_settings, &SettingsStore::changed, m_theme, applyAppearance);
    // As the signal reports only later changes, the stored theme is applied once by hand, before
    // the root view is created.
    applyAppearance();
    auto* reducedMotion = new ReducedMotionProbe(this);
    connect(reducedMotion, &ReducedMotionProbe::reducedMotionChanged, m_theme,
            &Theme::setSystemReducedMotion);
}

// Follows one batch of links. A hand-off code comes first, and the exchange receives the invite
// code along with it instead of the invite being opened here. An invite alone is opened straight
// away, and a batch with neither does nothing.
void ClientRuntime::openLinks(const QStringList& links)
{
    const LinkTargets targets = parseLinkTargets(links);
    if (!targets.handoffCode.isEmpty())
        m_handoff->exchange(targets.handoffCode, targets.inviteCode);
    else if (!targets.inviteCode.isEmpty())
        openInvite(targets.inviteCode);
}

// Asks for the invite to be shown through `inviteRequested`, or keeps it until someone is signed
// in. One code is kept: a second invite arriving while signed out replaces the first.
void ClientRuntime::openInvite(const QString& inviteCode)
{
    if (!m_session->isAuthenticated()) {
        m_pendingInvite = inviteCode;
        return;
    }
    emit inviteRequested(inviteCode);
}

// Carries out a choice made in the host's tray menu; actions of another kind are ignored.
void ClientRuntime::applyTrayAction(const QJsonObject& action)
{
    const QString kind = action.value(QLatin1StringView("kind")).toString();
    if (kind == QLatin1String("logout")) {
        m_session->logout();
    } else if (kind == QLatin1String("setPresence")) {
        const QString presence = action.value(QLatin1StringView("presence")).toString();
        // The presence arrives as free text, and a missing one reads as empty, so it is checked
        // before it reaches the presence service.
        if (PresencePreferenceStore::isPresence(presence))
            m_presence->setPresence(presence);
    }
}

// Sends the tray the session state and the presence, and skips the call if both equal the last
// pair recorded. A session change that alters neither therefore causes no message to the host.
QCoro::Task<> ClientRuntime::syncTrayMenu()
{
    const bool authenticated = m_session->isAuthenticated();
    const QString presence = m_presencePreference->preference();
    if (authenticated == m_trayAuthenticated && presence == m_trayPresence)
        co_return;
    // Recorded before the wait, so that a second signal arriving meanwhile with the same values
    // does not send them again.
    m_trayAuthenticated = authenticated;
    m_trayPresence = presence;
    // The runtime may be gone when the host answers; a null `self` then skips the log line.
    QPointer<ClientRuntime> self(this);
    // The full name is needed: inside the class, plain `syncTrayMenu` would find this method, not
    // the free function.
    const HostReply reply = co_await nivola::client::syncTrayMenu(*m_env.host, authenticated, presence);
    if (self && !reply.isOk())
        qCWarning(lcApp) << "tray menu sync failed:" << reply.error();
}

// The ids are taken by value because a coroutine's frame keeps its own copy, whereas a reference
// could dangle once it is suspended. No member is touched after the wait, so there is no check
// that the runtime still exists.
QCoro::Task<> ClientRuntime::reportNotificationsRead(QStringList notificationIds)
{
    const QJsonValue body = notificationApi::markIdsBody(notificationIds);
    ApiClient::FetchOptions options;
    options.minValiditySeconds = 30;
    co_await m_api->fetchWithAuth("POST", QStringLiteral("/notifications/read"), body, options);
}

// Sets up the engine, makes the services known to it, then creates the root item in two stages. If
// that fails, the error is logged and `m_root` stays null.
void ClientRuntime::createRootView(QQuickWindow* window)
{
    new ButtonKeys(window);
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlEngine* engine = m_engine.get();
    // Registration has to precede the component: QML types such as `ActiveSessionsViewModel` look
    // up their services through `registeredService` as they are built, so a service added later
    // would come too late for them.
    registerEngineService(engine, m_theme);
    registerEngineService(engine, m_settings);
    registerEngineService(engine, m_localizer);
    registerEngineService(engine, m_presencePreference);
    registerEngineService(engine, m_workspace);
    registerEngineService(engine, m_servers);
    registerEngineService(engine, m_toasts);
    registerEngineService(engine, m_memberPopout);
    registerEngineService(engine, m_profileModal);
    registerEngineService(engine, m_session);
    registerEngineService(engine, m_api);
    registerEngineService(engine, m_hubStatus);
    registerEngineService(engine, m_readStates);
    registerEngineService(engine, m_notifications);
    registerEngineService(engine, m_startupUpdate);
    registerEngineService(engine, m_appUpdates);
    registerEngineService(engine, m_externalLinks);
    registerEngineService(engine, m_quickSwitcher);
    registerEngineService(engine, m_shortcuts);
    registerEngineService(engine, m_reconnect);
    registerEngineService(engine, m_presence);
    registerEngineService(engine, m_serverService);
    registerEngineService(engine, m_channelActions);
    registerEngineService(engine, m_serverSettings);
    registerEngineService(engine, m_timeline);
    registerEngineService(engine, m_composer);
    registerEngineService(engine, m_conversationService);
    registerEngineService(engine, m_conversationInbox);
    registerEngineService(engine, m_conversationCentre);
    registerEngineService(engine, m_conversationComposer);
    registerEngineService(engine, m_memberPicker);
    registerEngineService(engine, m_groupRename);
    registerEngineService(engine, m_friendsService);
    registerEngineService(engine, m_notificationCenter);
    // This one is optional: it is registered only if the host has a window control to give.
    if (WindowControl* windowControl = m_env.host->window())
        registerEngineService(engine, windowControl);
    registerEngineService(engine, m_env.credentials);

    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Nivola/Shell/qml/AppRoot.qml")));
    // Creation is split so that the root has its place in the window before `completeCreate`
    // finishes the bindings and runs the completion handlers.
    QObject* object = component.beginCreate(m_engine->rootContext());
    m_root = qobject_cast<QQuickItem*>(object);
    // The cast covers two failures: `beginCreate` gave null, or the root is not an item. In the
    // second case the object still belongs to this function, so it is deleted.
    if (!m_root) {
        qCCritical(lcApp) << "cannot create the root view:" << component.errorString();
        delete object;
        return;
    }
    // A QObject parent too, so the window's item tree can be searched by object name.
    m_root->setParent(window->contentItem());
    // The visual parent is separate from the QObject one, and it is what puts the item on screen.
    m_root->setParentItem(window->contentItem());
    component.completeCreate();

    // What the first screen does not need is made once it is on screen (the root's dialogs wait
    // for this). The threaded render loop swaps on its own thread: the connection is queued.
    auto swapped = std::make_shared<QMetaObject::Connection>();
    *swapped = connect(
        window, &QQuickWindow::frameSwapped, m_root,
        [root = m_root, swapped] {
            // A frame before the first screen is made (the stored session is still being read)
            // does not count.
            const QObject* stage = root->findChild<QObject*>(QStringLiteral("mainStage"));
            // Only a stage whose `item` is still empty holds the signal back; a root without a
            // `mainStage` object passes this test.
            if (stage && !stage->property("item").value<QObject*>())
                return;
            // Makes the handler run its course only once. The lambda needs its own connection for
            // that, which is known only after `connect` has returned, so both share a handle that
            // is filled in afterwards.
            QObject::disconnect(*swapped);
            root->setProperty("firstFrameDrawn", true);
        },
        Qt::QueuedConnection);
}

} // namespace nivola::client
