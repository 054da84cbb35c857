/*
 * Keeps one SignalR connection to the chat hub running and makes the groups held there follow the
 * groups the client wants. Joins and leaves change the wanted record first; a reconciliation pass
 * then sends the differences to the hub, and a new or resumed connection starts from an empty held
 * record. A start fetches a token, replaces the connection, and renews the session once if the hub
 * refuses it. The coroutines can be overtaken while they wait, so afterwards they check that this
 * object, and where it matters the connection, is still the current one.
 */
#include "ChatHubConnection.h"

#include "client/core/CredentialStore.h"
#include "client/core/Scheduler.h"
#include "client/core/StorageKeys.h"
#include "client/core/api/ApiClient.h"
#include "client/core/session/UserPresence.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/PresencePreferenceStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/realtime/signalr/HubClock.h"
#include "client/realtime/signalr/Latch.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cmath>

namespace nivola::client {

Q_LOGGING_CATEGORY(lcHub, "signalr.chat", QtWarningMsg)

namespace {

// Passed to getValidAccessToken() by a start and by the token factory; a restart first checks with
// the 30 s below, then startSignalR() asks again with 60.
constexpr int kTokenValiditySeconds = 60;
constexpr int kRestartTokenValiditySeconds = 30;
constexpr int kProbeIntervalMs = 20000;

// Hub method names, built outside the co_await expressions that use them.
const QString kLeaveChannel = QStringLiteral("LeaveChannel");
const QString kLeaveConversation = QStringLiteral("LeaveConversation");
const QString kLeaveServer = QStringLiteral("LeaveServer");
const QString kJoinServer = QStringLiteral("JoinServer");
const QString kJoinChannel = QStringLiteral("JoinChannel");
const QString kJoinConversation = QStringLiteral("JoinConversation");
const QString kPing = QStringLiteral("Ping");

// The failure arrives only as text, so the match is on wording and is case-sensitive. A refusal
// worded otherwise counts as an ordinary error, without a renewal of the session.
bool isAuthorisationFailure(const QString& error)
{
    return error.contains(QLatin1String("Unauthorized")) ||
           error.contains(QLatin1String("Status code '401'"));
}

QJsonArray argument(const QString& id)
{
    return QJsonArray{id};
}

} // namespace

// The protocol client's timers run on the client's scheduler, so tests drive both alike.
class ChatHubConnection::ClockAdapter final : public signalr::HubClock
{
public:
    explicit ClockAdapter(Scheduler& scheduler) : m_scheduler(scheduler) {}
    [[nodiscard]] qint64 nowMs() const override { return m_scheduler.now().toMSecsSinceEpoch(); }
    void runAfter(int delayMs, QObject* context, std::function<void()> callback) override
    {
        m_scheduler.runAfter(delayMs, context, std::move(callback));
    }

private:
    Scheduler& m_scheduler;
};

ChatHubConnection::ChatHubConnection(Dependencies dependencies, Options options, QObject* parent)
    : QObject(parent), m_deps(dependencies), m_options(std::move(options))
{
    // A clock passed in is not owned; otherwise the adapter is owned here, and it must outlive the
    // connections built with it.
    if (!m_options.clock) {
        m_ownClock = std::make_unique<ClockAdapter>(m_deps.scheduler);
        m_options.clock = m_ownClock.get();
    }
}

ChatHubConnection::~ChatHubConnection()
{
    stopProbeLoop();
    // The connection is a child of this object, but leaving it to QObject would be too late:
    // m_ownClock, which it may point to, is destroyed before the base class deletes children.
    // Disconnecting first keeps its signals from reaching an object that is half gone.
    if (m_connection) {
        m_connection->disconnect(this);
        delete m_connection;
    }
}

// Takes effect from the next buildConnection(); a connection that already exists keeps the
// handlers it was given.
void ChatHubConnection::setHandlerRegistration(std::function<void(signalr::HubConnection&)> registerHandlers)
{
    m_registerHandlers = std::move(registerHandlers);
}

QCoro::Task<bool> ChatHubConnection::hasSession()
{
    const auto token = co_await m_deps.credentials.readToken(QString(storage_keys::kAccessToken));
    co_return token.has_value();
}

bool ChatHubConnection::isConnected() const
{
    return m_connection && m_connection->state() == signalr::HubConnectionState::Connected;
}

bool ChatHubConnection::isDisconnected() const
{
    // A state other than Connected or Disconnected fails both checks, so a connection still coming
    // up is neither used nor started anew by a join.
    return !m_connection || m_connection->state() == signalr::HubConnectionState::Disconnected;
}

void ChatHubConnection::setStatus(const QString& status)
{
    m_deps.status.setStatus(status);
}

void ChatHubConnection::setOwnStatus(const QString& status)
{
    const QString userId = m_deps.presence.ownUserId();
    if (!userId.isEmpty())
        m_deps.servers.updateMemberStatus(userId, status);
}

signalr::HubConnection* ChatHubConnection::buildConnection()
{
    signalr::HubConnectionOptions options;
    options.url = m_options.hubUrl;
    options.reconnectDelaysMs = m_options.reconnectDelaysMs;
    options.transports = m_options.transports;
    options.clock = m_options.clock;
    // The factory may run after this object is gone, hence the weak pointer. An empty string
    // stands for no token, both then and when none could be obtained.
    QPointer<ChatHubConnection> self(this);
    // Consulted before every (re)connection, so a resumed connection presents a fresh token.
    options.accessTokenFactory = [self]() -> QCoro::Task<QString> {
        if (!self)
            co_return QString();
        const ApiClient::TokenOptions tokenOptions{false, kTokenValiditySeconds, false};
        const auto token = co_await self->m_deps.api.getValidAccessToken(tokenOptions);
        co_return token.value_or(QString());
    };
    auto* connection = new signalr::HubConnection(std::move(options), this);
    // Lets the handlers below ignore a connection that has been replaced; otherwise the end of the
    // old one could mark the new one as disconnected.
    QPointer<signalr::HubConnection> guarded(connection);
    connect(connection, &signalr::HubConnection::reconnecting, this, [this, guarded] {
        if (guarded == m_connection)
            onReconnecting();
    });
    connect(connection, &signalr::HubConnection::reconnected, this, [this, guarded] {
        if (guarded == m_connection)
            onReconnected(guarded);
    });
    connect(connection, &signalr::HubConnection::closed, this, [this, guarded] {
        if (guarded == m_connection)
            onClosed();
    });
    if (m_registerHandlers)
        m_registerHandlers(*connection);
    return connection;
}

QCoro::Task<> ChatHubConnection::startSignalR()
{
    QPointer<ChatHubConnection> self(this);
    const ApiClient::TokenOptions tokenOptions{false, kTokenValiditySeconds, false};
    const auto token = co_await m_deps.api.getValidAccessToken(tokenOptions);
    if (!self)
        co_return;
    if (!token) {
        setStatus(QStringLiteral("disconnected"));
        m_deps.status.setLatency(std::nullopt);
        co_return;
    }
    if (isConnected()) {
        if (const auto failed = co_await reconcileHubGroups())
            qCWarning(lcHub) << "joining hub groups failed:" << *failed;
        co_return;
    }
    // A second caller waits for the first start and returns without learning its outcome, which
    // shows only in the status.
    if (m_startInFlight) {
        co_await m_startInFlight->wait();
        co_return;
    }
    signalr::Latch done;
    m_startInFlight = &done;
    co_await startOnce();
    if (!self)
        co_return;
    // The latch lives in this coroutine and m_startInFlight merely points to it. After
    // abandonStart() a newer start may have put its own latch there, so the pointer is reset only
    // while it still names this one.
    if (m_startInFlight == &done)
        m_startInFlight = nullptr;
    done.release();
}

QCoro::Task<> ChatHubConnection::startOnce()
{
    QPointer<ChatHubConnection> self(this);
    // Clears an earlier refusal and the held groups but keeps the wanted ones, which onStarted()
    // asks for on the new connection.
    teardown(true);
    QPointer<signalr::HubConnection> connection = buildConnection();
    m_connection = connection;
    setStatus(QStringLiteral("connecting"));

    std::optional<QString> failed = co_await connection->start();
    // A stop or a restart may have come during the wait. Whoever replaced the connection also sets
    // the status, so this start leaves without touching it.
    if (!self || connection != m_connection)
        co_return;
    if (!failed) {
        co_await onStarted();
        co_return;
    }
    qCWarning(lcHub) << "hub start failed:" << *failed;
    m_deps.status.setLatency(std::nullopt);
    // Other failures leave m_refused false, so opening a place may try again.
    if (!isAuthorisationFailure(*failed)) {
        setStatus(QStringLiteral("error"));
        co_return;
    }
    // One renewal of the session and one more try with the same connection.
    const auto renewed = co_await m_deps.api.refreshSession(false);
    if (!self || connection != m_connection)
        co_return;
    if (!renewed) {
        // teardown() clears this flag, so joins stay blocked until the connection is replaced or
        // dropped.
        m_refused = true;
        setStatus(QStringLiteral("disconnected"));
        co_return;
    }
    failed = co_await connection->start();
    if (!self || connection != m_connection)
        co_return;
    if (!failed) {
        co_await onStarted();
        co_return;
    }
    qCWarning(lcHub) << "hub start failed again:" << *failed;
    m_deps.status.setLatency(std::nullopt);
    // A second refusal ends in "disconnected" and blocks joins; a time-out on this try would end
    // in "error" and block nothing.
    m_refused = isAuthorisationFailure(*failed);
    setStatus(m_refused ? QStringLiteral("disconnected") : QStringLiteral("error"));
}

// The status turns to connected before the groups are joined; bringGroupsInLine() changes it to
// error if an invocation fails.
QCoro::Task<> ChatHubConnection::onStarted()
{
    setStatus(QStringLiteral("connected"));
    startProbeLoop();
    m_deps.presence.publishPresencePreference();
    co_await bringGroupsInLine();
}

QCoro::Task<> ChatHubConnection::bringGroupsInLine()
{
    QPointer<ChatHubConnection> self(this);
    const auto failed = co_await reconcileHubGroups();
    if (!self || !failed)
        co_return;
    qCWarning(lcHub) << "joining hub groups failed:" << *failed;
    setStatus(QStringLiteral("error"));
    m_deps.status.setLatency(std::nullopt);
}

void ChatHubConnection::onReconnecting()
{
    stopProbeLoop();
    setStatus(QStringLiteral("connecting"));
    m_deps.status.setLatency(std::nullopt);
    // While the hub is away no presence events come over it, so the user's own entry shows the
    // chosen preference.
    setOwnStatus(m_deps.preference.preference());
}

QCoro::Task<> ChatHubConnection::onReconnected(QPointer<signalr::HubConnection> connection)
{
    QPointer<ChatHubConnection> self(this);
    // A resumed connection is a new one to the hub, which does not carry group membership over, so
    // all wanted groups have to be asked for again.
    m_groups.clearJoined();
    setStatus(QStringLiteral("connected"));
    m_deps.presence.publishPresencePreference();
    const auto failed = co_await reconcileHubGroups();
    if (!self || connection != m_connection)
        co_return;
    if (failed) {
        qCWarning(lcHub) << "joining hub groups after the resume failed:" << *failed;
        setStatus(QStringLiteral("error"));
        m_deps.status.setLatency(std::nullopt);
        co_return;
    }
    // Unlike after a first start, the probe waits for the groups. After a failed pass it stays
    // stopped, so no later probe puts a latency beside the error.
    startProbeLoop();
}

// Reached only when the connection closes by itself, since teardown() disconnects the signals
// first. The wanted groups stay on record, so a later start can restore them.
void ChatHubConnection::onClosed()
{
    m_groups.clearJoined();
    stopProbeLoop();
    setStatus(QStringLiteral("disconnected"));
    m_deps.status.setLatency(std::nullopt);
    setOwnStatus(QStringLiteral("offline"));
}

void ChatHubConnection::teardown(bool keepDesired)
{
    m_refused = false;
    m_groups.clearJoined();
    stopProbeLoop();
    m_deps.status.setLatency(std::nullopt);
    if (!keepDesired) {
        m_groups.desiredServerIds.clear();
        m_groups.desiredChannelId.reset();
        m_groups.desiredConversationId.reset();
    }
    signalr::HubConnection* connection = m_connection;
    // Cleared before stop(), so that a coroutine resumed by the stop finds itself overtaken and
    // leaves the state alone.
    m_connection = nullptr;
    if (!connection)
        return;
    connection->disconnect(this);
    connection->stop();
    connection->deleteLater();
}

void ChatHubConnection::abandonStart()
{
    // Whoever waits for the start goes on, and the next start does not wait for it; the teardown
    // that follows cuts its connection short.
    if (signalr::Latch* running = m_startInFlight) {
        m_startInFlight = nullptr;
        running->release();
    }
}

void ChatHubConnection::stopSignalR()
{
    abandonStart();
    // Forgets the wanted groups too, unlike a restart, so a later start joins nothing until places
    // are opened again.
    teardown(false);
    setStatus(QStringLiteral("disconnected"));
    m_deps.status.setLatency(std::nullopt);
    setOwnStatus(QStringLiteral("offline"));
}

QCoro::Task<> ChatHubConnection::restartSignalR()
{
    QPointer<ChatHubConnection> self(this);
    const ApiClient::TokenOptions tokenOptions{false, kRestartTokenValiditySeconds, false};
    const auto token = co_await m_deps.api.getValidAccessToken(tokenOptions);
    if (!self)
        co_return;
    if (!token) {
        stopSignalR();
        co_return;
    }
    // A start under way may be stuck on a hub that does not answer: it gives way to this one.
    abandonStart();
    // With the connection gone, startSignalR() cannot take its short way for a connected hub and
    // has to build a new one.
    teardown(true);
    co_await startSignalR();
}

// Shared by the coroutine that runs the passes and those that wait for it; the shared pointer
// keeps it alive until the last of them has read the failure.
struct ChatHubConnection::ReconcileRun
{
    QPointer<signalr::HubConnection> connection;
    // Asked for again while a pass was waiting for the hub.
    bool again = false;
    std::optional<QString> failure;
    signalr::Latch done;
};

QCoro::Task<std::optional<QString>> ChatHubConnection::reconcileHubGroups()
{
    // A pass reads the record and then waits for the hub; a second pass started meanwhile would
    // ask again for what the first is still asking for. So passes on one connection take turns.
    if (const std::shared_ptr<ReconcileRun> running = m_reconciling;
        running && running->connection == m_connection) {
        // Say a pass is waiting for JoinServer when joinChannel("c") arrives: the flag sends the
        // runner round again, and the second round joins c if the first had not come to it.
        running->again = true;
        co_await running->done.wait();
        std::optional<QString> shared = running->failure;
        co_return shared;
    }
    QPointer<ChatHubConnection> self(this);
    const auto run = std::make_shared<ReconcileRun>();
    run->connection = m_connection;
    m_reconciling = run;
    std::optional<QString> failed;
    // Ends at the first failure even if another round was asked for, and the waiters get that
    // failure. It also ends when a run for a newer connection has taken the slot.
    do {
        // Cleared before the round, not after it, so a request made while the round waits is not
        // lost.
        run->again = false;
        failed = co_await reconcileOnce();
    } while (self && !failed && run->again && m_reconciling == run);
    if (self && m_reconciling == run)
        m_reconciling.reset();
    // Stored before the release, since the waiters read it as soon as they go on.
    run->failure = failed;
    run->done.release();
    co_return failed;
}

QCoro::Task<std::optional<QString>> ChatHubConnection::reconcileOnce()
{
    QPointer<ChatHubConnection> self(this);
    QPointer<signalr::HubConnection> connection = m_connection;
    // Checked after every successful call. A connection that is lost or replaced ends the pass
    // without a failure, because the next start or resume clears the held record and runs a pass
    // of its own.
    const auto usable = [&] {
        return self && connection && connection == m_connection &&
               connection->state() == signalr::HubConnectionState::Connected;
    };
    // Every step reads the record afresh: another pass may have moved it while this one waited.
    const auto call = [&](QString method, QString id) -> QCoro::Task<std::optional<QString>> {
        const signalr::InvocationResult result = co_await connection->invoke(method, argument(id));
        if (!result.ok())
            co_return method + QStringLiteral(": ") + *result.error;
        co_return std::nullopt;
    };
    if (!usable())
        co_return std::nullopt;

    // Leaves come before joins. With channel A held and B wanted this sends LeaveChannel for A,
    // and further down JoinChannel for B; with none wanted only the leave is sent.
    if (m_groups.joinedChannelId && m_groups.joinedChannelId != m_groups.desiredChannelId) {
        const QString id = *m_groups.joinedChannelId;
        if (auto failed = co_await call(kLeaveChannel, id))
            co_return failed;
        if (!usable())
            co_return std::nullopt;
        if (m_groups.joinedChannelId == id)
            m_groups.joinedChannelId.reset();
    }
    if (m_groups.joinedConversationId && m_groups.joinedConversationId != m_groups.desiredConversationId) {
        const QString id = *m_groups.joinedConversationId;
        if (auto failed = co_await call(kLeaveConversation, id))
            co_return failed;
        if (!usable())
            co_return std::nullopt;
        if (m_groups.joinedConversationId == id)
            m_groups.joinedConversationId.reset();
    }
    // Goes over a copy, because the set can change during the wait and that would invalidate its
    // iterators. The live sets are therefore looked at again for each id.
    for (const QString& id : QSet<QString>(m_groups.joinedServerIds)) {
        if (m_groups.desiredServerIds.contains(id) || !m_groups.joinedServerIds.contains(id))
            continue;
        if (auto failed = co_await call(kLeaveServer, id))
            co_return failed;
        if (!usable())
            co_return std::nullopt;
        m_groups.joinedServerIds.remove(id);
    }
    // Joins go out one at a time: if the second of three fails, the first is recorded as held, the
    // third is not asked for, and the next pass goes on from there.
    for (const QString& id : QSet<QString>(m_groups.desiredServerIds)) {
        if (m_groups.joinedServerIds.contains(id) || !m_groups.desiredServerIds.contains(id))
            continue;
        if (auto failed = co_await call(kJoinServer, id))
            co_return failed;
        if (!usable())
            co_return std::nullopt;
        m_groups.joinedServerIds.insert(id);
    }
    if (m_groups.desiredChannelId && m_groups.joinedChannelId != m_groups.desiredChannelId) {
        const QString id = *m_groups.desiredChannelId;
        if (auto failed = co_await call(kJoinChannel, id))
            co_return failed;
        if (!usable())
            co_return std::nullopt;
        // Records what was asked for, not what is wanted by now. If the wish moved from A to B
        // during the wait, A becomes the held channel, and the round requested by joinChannel(B)
        // leaves A and joins B.
        m_groups.joinedChannelId = id;
        emit channelJoined(id);
    }
    if (m_groups.desiredConversationId && m_groups.joinedConversationId != m_groups.desiredConversationId) {
        const QString id = *m_groups.desiredConversationId;
        if (auto failed = co_await call(kJoinConversation, id))
            co_return failed;
        if (!usable())
            co_return std::nullopt;
        m_groups.joinedConversationId = id;
        emit conversationJoined(id);
    }
    co_return std::nullopt;
}

QCoro::Task<> ChatHubConnection::bringConnectionInLine()
{
    QPointer<ChatHubConnection> self(this);
    const bool session = co_await hasSession();
    // Without a session, or after a refusal, the wish stays on record for the next start that
    // succeeds.
    if (!self || !session || m_refused)
        co_return;
    if (isDisconnected()) {
        co_await startSignalR();
        co_return;
    }
    // While the connection is still coming up this pass sends nothing; onStarted() or
    // onReconnected() runs one once it is up.
    if (const auto failed = co_await reconcileHubGroups())
        qCWarning(lcHub) << "changing hub groups failed:" << *failed;
}

QCoro::Task<> ChatHubConnection::joinServer(QString serverId)
{
    // Written before the first wait, so a pass already running can pick it up.
    m_groups.desiredServerIds.insert(serverId);
    co_await bringConnectionInLine();
}

QCoro::Task<> ChatHubConnection::joinChannel(QString channelId)
{
    m_groups.desiredChannelId = channelId;
    co_await bringConnectionInLine();
}

QCoro::Task<> ChatHubConnection::joinConversation(QString conversationId)
{
    m_groups.desiredConversationId = conversationId;
    co_await bringConnectionInLine();
}

QCoro::Task<> ChatHubConnection::leaveServer(QString serverId)
{
    m_groups.desiredServerIds.remove(serverId);
    // With no connection there is no hub to tell, so the held record is corrected directly.
    if (isDisconnected()) {
        m_groups.joinedServerIds.remove(serverId);
        co_return;
    }
    if (const auto failed = co_await reconcileHubGroups())
        qCWarning(lcHub) << "leaving a server group failed:" << *failed;
}

QCoro::Task<> ChatHubConnection::leaveChannel(QString channelId)
{
    // Opening B may come before leaving A: the wanted channel is then B already, and leaving A
    // must not clear it.
    if (m_groups.desiredChannelId == channelId)
        m_groups.desiredChannelId.reset();
    if (m_groups.joinedChannelId != channelId)
        co_return;
    if (const auto failed = co_await reconcileHubGroups())
        qCWarning(lcHub) << "leaving a channel group failed:" << *failed;
}

QCoro::Task<> ChatHubConnection::leaveConversation(QString conversationId)
{
    if (m_groups.desiredConversationId == conversationId)
        m_groups.desiredConversationId.reset();
    if (m_groups.joinedConversationId != conversationId)
        co_return;
    if (const auto failed = co_await reconcileHubGroups())
        qCWarning(lcHub) << "leaving a conversation group failed:" << *failed;
}

void ChatHubConnection::sendTyping(const QString& channelId)
{
    if (isConnected())
        m_connection->send(QStringLiteral("StartTyping"), argument(channelId));
}

void ChatHubConnection::sendConversationTyping(const QString& conversationId)
{
    if (isConnected())
        m_connection->send(QStringLiteral("StartConversationTyping"), argument(conversationId));
}

// Tells whether the loop may go on: false only when this object was destroyed during the wait. A
// failed ping or a missing connection just clears the latency and gives true.
QCoro::Task<bool> ChatHubConnection::probeLatency()
{
    QPointer<ChatHubConnection> self(this);
    if (!isConnected()) {
        m_deps.status.setLatency(std::nullopt);
        co_return true;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    const signalr::InvocationResult result = co_await m_connection->invoke(kPing);
    if (!self)
        co_return false;
    if (!result.ok()) {
        m_deps.status.setLatency(std::nullopt);
        co_return true;
    }
    // Rounded to whole milliseconds: 12,600,000 ns is 12.6 ms and is stored as 13.
    const auto ms = int(std::lround(double(elapsed.nsecsElapsed()) / 1e6));
    m_deps.status.setLatency(std::max(0, ms));
    co_return true;
}

void ChatHubConnection::startProbeLoop()
{
    // Ends a running loop first, so that two chains do not probe side by side.
    stopProbeLoop();
    m_probeLoop = new QObject(this);
    probeLoop(m_probeLoop);
}

void ChatHubConnection::stopProbeLoop()
{
    // Deleting the object also empties the QPointers to it, so a probe still waiting for its
    // answer finds no loop and schedules nothing more.
    delete m_probeLoop;
}

QCoro::Task<> ChatHubConnection::probeLoop(QPointer<QObject> loop)
{
    // A chain of single timers: the next probe is due 20 s after the previous one completed.
    const bool alive = co_await probeLatency();
    if (!alive || !loop)
        co_return;
    // A ping that takes 150 ms thus puts the next one 20,150 ms after its own start, and slow
    // answers cannot pile up.
    m_deps.scheduler.runAfter(kProbeIntervalMs, loop, [this, loop] { probeLoop(loop); });
}

} // namespace nivola::client
