#pragma once

#include "client/core/ClientEnvironment.h"
#include "client/core/Subscription.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <qcoro/qcorotask.h>

#include <optional>

#include <functional>
#include <memory>

class QQmlEngine;

class QQuickWindow;

namespace nivola::client {

class ApiClient;
class ExternalLinkStore;
class HandoffExchange;
class KeyboardShortcuts;
class QuickSwitcher;
class ReconnectAction;
class StartupUpdateFlow;
class HubStatusStore;
class UserPresence;
class AppUpdatesSection;
class ChannelActions;
class PresignedUploader;
class ServerSettingsActions;
class ChannelComposer;
class ChannelMessageStore;
class NotificationCenter;
class NotificationCenterStore;
class ReadStateStore;
class ChannelTimeline;
class ChatHubConnection;
class ConversationCentre;
class ConversationComposer;
class ConversationInbox;
class ConversationService;
class GroupRename;
class MemberPicker;
class ConversationStore;
class FriendsService;
class FriendsStore;
class ConversationTimelineSource;
class RealtimeRelay;
class InertVoiceControl;
class Localizer;
class SessionStore;
class MemberPopoutStore;
class PresencePreferenceStore;
class ProfileModalStore;
class Scheduler;
class ServerService;
class ServerStore;
class SignedInScope;
class SettingsStore;
class Theme;
class ToastStore;
class WorkspaceStore;

// One running client: its stores, services, QML engine and root view. Reloading the client
// means destroying this object and creating a fresh one in the same window; storage, the host
// bridge and the window belong to whoever created it and live on.
class ClientRuntime : public QObject
{
    Q_OBJECT
public:
    // `window` may be null for a runtime without views (tests of stores and services).
    ClientRuntime(ClientEnvironment environment, QQuickWindow* window, std::function<void()> reload = {},
                  QObject* parent = nullptr);
    ~ClientRuntime() override;

    [[nodiscard]] const ClientConfig& config() const { return m_env.config; }
    [[nodiscard]] HostBridge& host() const { return *m_env.host; }
    [[nodiscard]] bool isHostPresent() const;
    [[nodiscard]] KeyValueStorage& localStorage() const { return *m_env.localStorage; }
    [[nodiscard]] KeyValueStorage& sessionStorage() const { return *m_env.sessionStorage; }
    [[nodiscard]] CredentialStore& credentials() const { return *m_env.credentials; }

    [[nodiscard]] Scheduler& scheduler() const { return *m_env.scheduler; }

    [[nodiscard]] Theme* theme() const { return m_theme; }
    [[nodiscard]] SettingsStore* settings() const { return m_settings; }
    [[nodiscard]] Localizer* localizer() const { return m_localizer; }
    [[nodiscard]] PresencePreferenceStore* presencePreference() const { return m_presencePreference; }
    [[nodiscard]] WorkspaceStore* workspace() const { return m_workspace; }
    [[nodiscard]] ServerStore* servers() const { return m_servers; }
    [[nodiscard]] ToastStore* toasts() const { return m_toasts; }
    [[nodiscard]] SessionStore* session() const { return m_session; }
    [[nodiscard]] ApiClient* api() const { return m_api; }
    [[nodiscard]] HandoffExchange* handoff() const { return m_handoff; }
    [[nodiscard]] HubStatusStore* hubStatus() const { return m_hubStatus; }
    [[nodiscard]] UserPresence* presence() const { return m_presence; }
    [[nodiscard]] StartupUpdateFlow* startupUpdate() const { return m_startupUpdate; }
    [[nodiscard]] AppUpdatesSection* appUpdates() const { return m_appUpdates; }
    [[nodiscard]] ExternalLinkStore* externalLinks() const { return m_externalLinks; }
    [[nodiscard]] QuickSwitcher* quickSwitcher() const { return m_quickSwitcher; }
    [[nodiscard]] KeyboardShortcuts* shortcuts() const { return m_shortcuts; }
    [[nodiscard]] ReconnectAction* reconnect() const { return m_reconnect; }
    [[nodiscard]] ChatHubConnection* hub() const { return m_hub; }
    [[nodiscard]] ServerService* serverService() const { return m_serverService; }
    [[nodiscard]] ChannelActions* channelActions() const { return m_channelActions; }
    [[nodiscard]] ServerSettingsActions* serverSettings() const { return m_serverSettings; }
    [[nodiscard]] ChannelMessageStore* messages() const { return m_messages; }
    [[nodiscard]] ReadStateStore* readStates() const { return m_readStates; }
    [[nodiscard]] NotificationCenterStore* notifications() const { return m_notifications; }
    [[nodiscard]] NotificationCenter* notificationCenter() const { return m_notificationCenter; }
    [[nodiscard]] ChannelTimeline* timeline() const { return m_timeline; }
    [[nodiscard]] ChannelComposer* composer() const { return m_composer; }
    [[nodiscard]] ConversationStore* conversations() const { return m_conversations; }
    [[nodiscard]] ConversationService* conversationService() const { return m_conversationService; }
    // Where a conversation's timeline reads and follows its messages.
    [[nodiscard]] ConversationTimelineSource* conversationSource() const { return m_conversationSource; }
    [[nodiscard]] ConversationInbox* conversationInbox() const { return m_conversationInbox; }
    [[nodiscard]] ConversationCentre* conversationCentre() const { return m_conversationCentre; }
    [[nodiscard]] ConversationComposer* conversationComposer() const { return m_conversationComposer; }
    [[nodiscard]] MemberPicker* memberPicker() const { return m_memberPicker; }
    [[nodiscard]] GroupRename* groupRename() const { return m_groupRename; }
    [[nodiscard]] FriendsStore* friends() const { return m_friends; }
    [[nodiscard]] FriendsService* friendsService() const { return m_friendsService; }
    // What runs only while someone is signed in.
    [[nodiscard]] SignedInScope* signedIn() const { return m_signedIn; }
    [[nodiscard]] MemberPopoutStore* memberPopout() const { return m_memberPopout; }
    [[nodiscard]] ProfileModalStore* profileModal() const { return m_profileModal; }
    [[nodiscard]] QQmlEngine* engine() const { return m_engine.get(); }
    [[nodiscard]] QQuickItem* rootItem() const { return m_root; }

    // Asks the owner to replace this runtime with a fresh one. Owners replace it once the current
    // call stack has unwound, never inside this call.
    void requestReload();

    // Acts on "nivola:" links: a handoff code signs in (then opens its invite), an invite opens
    // now when signed in or right after the next sign-in.
    void openLinks(const QStringList& links);
    [[nodiscard]] QString pendingInvite() const { return m_pendingInvite; }

signals:
    // The invite feature opens it.
    void inviteRequested(const QString& inviteCode);

private:
    void createStores();
    QCoro::Task<> syncTrayMenu();
    // The hub intake's read report: a raw authorised request, errors ignored.
    QCoro::Task<> reportNotificationsRead(QStringList notificationIds);
    void applyTrayAction(const QJsonObject& action);
    void openInvite(const QString& inviteCode);
    void createRootView(QQuickWindow* window);

    ClientEnvironment m_env;
    std::function<void()> m_reload;
    // Stand-ins for what the creator did not provide (a client without the host).
    std::unique_ptr<HostBridge> m_ownHost;
    std::unique_ptr<KeyValueStorage> m_ownLocalStorage;
    std::unique_ptr<KeyValueStorage> m_ownSessionStorage;
    std::unique_ptr<CredentialStore> m_ownCredentials;
    std::unique_ptr<Scheduler> m_ownScheduler;

    // Stores and services, children of this object.
    Theme* m_theme = nullptr;
    SettingsStore* m_settings = nullptr;
    Localizer* m_localizer = nullptr;
    PresencePreferenceStore* m_presencePreference = nullptr;
    WorkspaceStore* m_workspace = nullptr;
    ServerStore* m_servers = nullptr;
    ToastStore* m_toasts = nullptr;
    MemberPopoutStore* m_memberPopout = nullptr;
    ProfileModalStore* m_profileModal = nullptr;
    SessionStore* m_session = nullptr;
    ApiClient* m_api = nullptr;
    HandoffExchange* m_handoff = nullptr;
    HubStatusStore* m_hubStatus = nullptr;
    UserPresence* m_presence = nullptr;
    StartupUpdateFlow* m_startupUpdate = nullptr;
    AppUpdatesSection* m_appUpdates = nullptr;
    ExternalLinkStore* m_externalLinks = nullptr;
    QuickSwitcher* m_quickSwitcher = nullptr;
    KeyboardShortcuts* m_shortcuts = nullptr;
    ReconnectAction* m_reconnect = nullptr;
    ChatHubConnection* m_hub = nullptr;
    ServerService* m_serverService = nullptr;
    ChannelActions* m_channelActions = nullptr;
    ServerSettingsActions* m_serverSettings = nullptr;
    ChannelMessageStore* m_messages = nullptr;
    ReadStateStore* m_readStates = nullptr;
    NotificationCenterStore* m_notifications = nullptr;
    NotificationCenter* m_notificationCenter = nullptr;
    ChannelTimeline* m_timeline = nullptr;
    ChannelComposer* m_composer = nullptr;
    ConversationStore* m_conversations = nullptr;
    ConversationService* m_conversationService = nullptr;
    ConversationTimelineSource* m_conversationSource = nullptr;
    ConversationInbox* m_conversationInbox = nullptr;
    ConversationCentre* m_conversationCentre = nullptr;
    ConversationComposer* m_conversationComposer = nullptr;
    MemberPicker* m_memberPicker = nullptr;
    GroupRename* m_groupRename = nullptr;
    FriendsStore* m_friends = nullptr;
    FriendsService* m_friendsService = nullptr;
    SignedInScope* m_signedIn = nullptr;
    // The session reaches the hub through this; the voice hook does nothing until voice exists.
    std::unique_ptr<RealtimeRelay> m_realtime;
    std::unique_ptr<InertVoiceControl> m_voice;
    std::unique_ptr<PresignedUploader> m_uploader;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickItem> m_root;
    // What the tray was last told, so it is only told about changes.
    std::optional<bool> m_trayAuthenticated;
    QString m_trayPresence;
    Subscription m_trayActions;
    Subscription m_deepLinks;
    QString m_pendingInvite;
};

} // namespace nivola::client
