#pragma once

#include "client/core/api/RealtimeControl.h"
#include "client/realtime/signalr/HubConnection.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nivola::client {

class ApiClient;
class CredentialStore;
class HubStatusStore;
class PresencePreferenceStore;
class Scheduler;
class ServerStore;
class UserPresence;

// Which hub groups the client wants, and which it holds on the current connection. The wanted
// set survives reconnects and restarts; the held set is cleared whenever the connection is
// replaced or resumed.
struct HubGroupState
{
    QSet<QString> desiredServerIds;
    QSet<QString> joinedServerIds;
    std::optional<QString> desiredChannelId;
    std::optional<QString> joinedChannelId;
    std::optional<QString> desiredConversationId;
    std::optional<QString> joinedConversationId;

    void clearJoined()
    {
        joinedServerIds.clear();
        joinedChannelId.reset();
        joinedConversationId.reset();
    }
};

// The signed-in session's one connection to the chat hub: its start and restarts, the groups of
// the places the user looks at, the latency probe, and the status the shell shows.
class ChatHubConnection : public QObject, public RealtimeControl
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ApiClient& api;
        CredentialStore& credentials;
        HubStatusStore& status;
        UserPresence& presence;
        PresencePreferenceStore& preference;
        ServerStore& servers;
        Scheduler& scheduler;
    };
    struct Options
    {
        QUrl hubUrl;
        QList<int> reconnectDelaysMs{0, 1000, 3000, 5000, 10000};
        // Which transports may be used (tests narrow it to exercise the fallbacks).
        int transports = signalr::HubConnectionOptions{}.transports;
        // Null: the keep-alive, time-out and reconnect delays follow the scheduler.
        signalr::HubClock* clock = nullptr;
    };

    ChatHubConnection(Dependencies dependencies, Options options, QObject* parent = nullptr);
    ~ChatHubConnection() override;

    // Attaches the event handlers to every new connection object before it starts.
    void setHandlerRegistration(std::function<void(signalr::HubConnection&)> registerHandlers);

    QCoro::Task<> startSignalR();
    void stopSignalR() override;
    QCoro::Task<> restartSignalR() override;

    QCoro::Task<> joinServer(QString serverId);
    QCoro::Task<> leaveServer(QString serverId);
    QCoro::Task<> joinChannel(QString channelId);
    QCoro::Task<> leaveChannel(QString channelId);
    QCoro::Task<> joinConversation(QString conversationId);
    QCoro::Task<> leaveConversation(QString conversationId);
    void sendTyping(const QString& channelId);
    void sendConversationTyping(const QString& conversationId);

    // Brings the held groups in line with the wanted ones; the failure of the first invocation
    // that failed, if any. One pass runs at a time: a call made while a pass runs has that pass
    // go round once more and shares its outcome.
    QCoro::Task<std::optional<QString>> reconcileHubGroups();

    [[nodiscard]] const HubGroupState& groups() const { return m_groups; }
    [[nodiscard]] signalr::HubConnection* connection() const { return m_connection; }

signals:
    // A place's group was joined, when it is opened or again after the connection came back:
    // its events arrive from now on, and what was written before may have been missed.
    void channelJoined(const QString& channelId);
    void conversationJoined(const QString& conversationId);

private:
    class ClockAdapter;
    struct ReconcileRun;

    [[nodiscard]] QCoro::Task<bool> hasSession();
    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] bool isDisconnected() const;
    QCoro::Task<> startOnce();
    QCoro::Task<> onStarted();
    QCoro::Task<> onReconnected(QPointer<signalr::HubConnection> connection);
    void onReconnecting();
    void onClosed();
    QCoro::Task<std::optional<QString>> reconcileOnce();
    QCoro::Task<> bringGroupsInLine();
    // Starts the connection when there is none, otherwise reconciles the groups.
    QCoro::Task<> bringConnectionInLine();
    // Leaves the start in progress to its fate; its callers return.
    void abandonStart();
    void teardown(bool keepDesired);
    [[nodiscard]] signalr::HubConnection* buildConnection();
    void setStatus(const QString& status);
    void setOwnStatus(const QString& status);
    QCoro::Task<bool> probeLatency();
    void startProbeLoop();
    void stopProbeLoop();
    QCoro::Task<> probeLoop(QPointer<QObject> loop);

    Dependencies m_deps;
    Options m_options;
    std::unique_ptr<signalr::HubClock> m_ownClock;
    std::function<void(signalr::HubConnection&)> m_registerHandlers;
    HubGroupState m_groups;
    QPointer<signalr::HubConnection> m_connection;
    // The start in progress; later callers wait for it instead of starting another.
    QPointer<signalr::Latch> m_startInFlight;
    // The hub refused the session even after a renewal: opening places does not knock again;
    // a restart (Reconnect, a renewed session) or a new start does.
    bool m_refused = false;
    // The reconciliation pass under way on the current connection, if any.
    std::shared_ptr<ReconcileRun> m_reconciling;
    // The pending probe timer belongs to this; replacing it cancels the timer.
    QPointer<QObject> m_probeLoop;
};

} // namespace nivola::client
