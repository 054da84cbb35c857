#include "client/core/MemoryStorage.h"
#include "client/core/Scheduler.h"
#include "client/core/SecretServiceCredentialStore.h"
#include "client/core/StorageKeys.h"
#include "client/core/api/AuthResponse.h"
#include "client/core/records/ChannelMessage.h"
#include "client/core/session/SessionStore.h"
#include "client/core/stores/ChannelMessageStore.h"
#include "client/core/stores/HubStatusStore.h"
#include "client/core/stores/ServerStore.h"
#include "client/realtime/ChatHubConnection.h"
#include "client/realtime/signalr/WebSocketTransport.h"
#include "client/shell/ClientRuntime.h"
#include "client/shell/ReconnectAction.h"
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/TestSupport.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <array>
#include <vector>

using namespace nivola::client;
using namespace nivola::test;
using nivola::signalr::HubConnectionState;

namespace {

// How long the hub may leave a negotiation, or the opening of a transport, unanswered.
constexpr int kConnectStepBoundMs = 10000;

QString uniqueName(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// The manual clock, keeping a record of the waits asked of it: a test sees that the client is
// waiting, and whether a wait has run, before and after it moves the clock on.
class RecordingScheduler final : public Scheduler
{
public:
    struct Wait
    {
        int delayMs = 0;
        bool ran = false;
    };

    explicit RecordingScheduler(QDateTime start) : m_clock(std::move(start)) {}

    [[nodiscard]] QDateTime now() const override { return m_clock.now(); }
    void runAfter(int delayMs, QObject* context, std::function<void()> callback) override
    {
        auto wait = std::make_shared<Wait>(Wait{delayMs});
        m_waits.append(wait);
        m_clock.runAfter(delayMs, context, [wait, callback = std::move(callback)] {
            wait->ran = true;
            callback();
        });
    }
    void advance(int ms) { m_clock.advance(ms); }

    // How many waits were asked so far; a mark to look from.
    [[nodiscard]] qsizetype asked() const { return m_waits.size(); }
    // The wait of `delayMs` the reconnect loop asked for after the attempt that began at `mark`
    // failed: every attempt first bounds its negotiation, so it is the first such wait asked
    // after that bound. Null while there is none yet.
    [[nodiscard]] std::shared_ptr<const Wait> waitAfterAttempt(qsizetype mark, int delayMs, int boundMs) const
    {
        qsizetype index = mark;
        while (index < m_waits.size() && m_waits.at(index)->delayMs != boundMs)
            ++index;
        for (++index; index < m_waits.size(); ++index) {
            if (m_waits.at(index)->delayMs == delayMs)
                return m_waits.at(index);
        }
        return nullptr;
    }

private:
    ManualScheduler m_clock;
    QList<std::shared_ptr<Wait>> m_waits;
};

// One method call as the hub recorded it: "JoinServer s1".
QString describe(const QJsonObject& invocation)
{
    QStringList parts{invocation.value("method").toString()};
    for (const QJsonValue& argument : invocation.value("arguments").toArray())
        parts << argument.toString();
    return parts.join(QLatin1Char(' '));
}

} // namespace

// The signed-in session's hub connection against the local service's hub: start, groups,
// resumes, refusals and fallbacks. Reconnect delays and time-outs run on a manual clock.
class TestChatHub : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_service.start()); }

    void init()
    {
        http("DELETE", m_service.url("/__test/hub/refuse"));
        http("DELETE", m_service.url("/__test/hub/transports"));
        http("DELETE", m_service.url("/__test/faults"));
        m_scheduler = std::make_unique<RecordingScheduler>(QDateTime::currentDateTimeUtc());
        const QString name = uniqueName("h");
        const auto registered = registerAccount(m_service, name);
        QCOMPARE(registered.status, 200);
        m_auth = *AuthResponse::fromJson(registered.json());
        const auto created = httpJson("POST", m_service.url("/__test/servers"),
                                      {{"name", "Hub test"},
                                       {"ownerId", m_auth.user.id},
                                       {"memberIds", QJsonArray{m_auth.user.id}},
                                       {"textChannels", 2}});
        QCOMPARE(created.status, 200);
        m_serverId = created.json().value("serverId").toString();
        const QJsonArray channels = created.json().value("channelIds").toArray();
        m_channelA = channels.at(0).toString();
        m_channelB = channels.at(1).toString();
        http("DELETE", m_service.url("/__test/hub/invocations"));
    }

    void cleanup()
    {
        if (m_runtime)
            await(m_runtime->session()->logout());
        m_runtime.reset();
        m_credentials.reset();
    }

    void startWhileConnectedOnlyReconciles()
    {
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QPointer<nivola::signalr::HubConnection> first = hub()->connection();
        QTRY_VERIFY(m_runtime->hubStatus()->latencyMs().has_value());

        await(hub()->joinServer(m_serverId));
        await(hub()->startSignalR());
        QCOMPARE(hub()->connection(), first.data());
        QCOMPARE(connectionsOfUser(), 1);
        QCOMPARE(calls(), QStringList({"Ping", "JoinServer " + m_serverId}));
    }

    void switchingChannelsLeavesBeforeJoining()
    {
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        await(hub()->joinChannel(m_channelA));
        await(hub()->joinChannel(m_channelB));
        await(hub()->leaveChannel(m_channelB));
        QCOMPARE(channelCalls(), QStringList({"JoinChannel " + m_channelA, "LeaveChannel " + m_channelA,
                                              "JoinChannel " + m_channelB, "LeaveChannel " + m_channelB}));
        QCOMPARE(hub()->groups().joinedChannelId, std::nullopt);
    }

    // The desired groups survive a lost connection: after the resume each is joined again, and
    // a channel opened during the outage is joined right after it.
    void aResumeJoinsEveryDesiredGroup()
    {
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        await(hub()->joinServer(m_serverId));
        dropConnections();
        QTRY_COMPARE(status(), QStringLiteral("connecting"));

        await(hub()->joinChannel(m_channelA));
        QCOMPARE(callsWithout("Ping"), QStringList({"JoinServer " + m_serverId}));

        m_scheduler->advance(0); // the first automatic attempt is due at once
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_COMPARE(callsWithout("Ping"),
                     QStringList({"JoinServer " + m_serverId, "JoinServer " + m_serverId,
                                  "JoinChannel " + m_channelA}));
        QVERIFY(hub()->groups().joinedServerIds.contains(m_serverId));
    }

    // Five automatic attempts 0, 1, 3, 5 and 10 s apart; then the connection stays down until
    // a restart, and leaving a server meanwhile only updates the records.
    void afterFiveFailedAttemptsOnlyARestartHelps()
    {
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        await(hub()->joinServer(m_serverId));
        httpJson("POST", m_service.url("/__test/hub/refuse"), {{"count", -1}});
        dropConnections();
        QTRY_COMPARE(status(), QStringLiteral("connecting"));

        const auto negotiations = [this] { return counter("POST /hubs/chat/negotiate"); };
        const int before = negotiations();
        // Each attempt waits its delay after the previous one failed.
        qsizetype attempt = 0;
        for (const int delay : {0, 1000, 3000, 5000, 10000}) {
            const int expected = negotiations() + 1;
            if (delay > 0) {
                // The refusal has reached the client, which waits again; an attempt starts only
                // when that wait runs.
                const auto wait = awaitReconnectWait(attempt, delay);
                QVERIFY(wait);
                m_scheduler->advance(delay - 1);
                QVERIFY(!wait->ran);
                QCOMPARE(negotiations(), expected - 1);
            }
            attempt = m_scheduler->asked();
            m_scheduler->advance(delay > 0 ? 1 : 0);
            QTRY_COMPARE(negotiations(), expected);
        }
        QTRY_COMPARE(status(), QStringLiteral("disconnected"));
        QCOMPARE(negotiations(), before + 5);
        // Closed for good: moving the clock starts nothing. A new attempt would change the
        // connection's state (or replace the connection) at once.
        nivola::signalr::HubConnection* closed = hub()->connection();
        QVERIFY(closed);
        QSignalSpy states(closed, &nivola::signalr::HubConnection::stateChanged);
        m_scheduler->advance(60000);
        QVERIFY(postedEventsDelivered());
        QCOMPARE(hub()->connection(), closed);
        QCOMPARE(states.count(), 0);
        QCOMPARE(negotiations(), before + 5);
        QCOMPARE(status(), QStringLiteral("disconnected"));

        http("DELETE", m_service.url("/__test/hub/invocations"));
        await(hub()->leaveServer(m_serverId));
        QVERIFY(!hub()->groups().desiredServerIds.contains(m_serverId));
        QVERIFY(!hub()->groups().joinedServerIds.contains(m_serverId));

        http("DELETE", m_service.url("/__test/hub/refuse"));
        await(hub()->restartSignalR());
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QVERIFY(!callsWithout("Ping").contains("LeaveServer " + m_serverId));
    }

    void silenceFromTheHubCountsAsALoss()
    {
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        // Let the workspace start finish its own traffic first.
        QTRY_VERIFY(hub()->groups().joinedServerIds.contains(m_serverId));
        QTRY_VERIFY(m_runtime->hubStatus()->latencyMs().has_value());
        // Whatever the hub sent for it is in: a marker sent after it has arrived.
        awaitSentinel();
        const int before = counter("POST /hubs/chat/negotiate");
        // Keep-alive pings and latency probes go out but are no answer from the hub: short of
        // 30 s of silence the connection stands, past it the connection counts as lost and the
        // first automatic attempt (due at once) resumes it. A loss sets the connection
        // reconnecting at once, within the clock's move.
        QSignalSpy states(hub()->connection(), &nivola::signalr::HubConnection::stateChanged);
        m_scheduler->advance(29999);
        QCOMPARE(states.count(), 0);
        QCOMPARE(status(), QStringLiteral("connected"));
        QCOMPARE(counter("POST /hubs/chat/negotiate"), before);
        m_scheduler->advance(40001);
        QTRY_COMPARE(counter("POST /hubs/chat/negotiate"), before + 1);
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_COMPARE(connectionsOfUser(), 1);
    }

    void anUnauthorisedStartRenewsOnce_data()
    {
        QTest::addColumn<bool>("renewable");
        QTest::addColumn<QString>("finalStatus");
        QTest::addColumn<int>("negotiations");
        QTest::newRow("renewed") << true << "connected" << 2;
        QTest::newRow("renewal refused") << false << "disconnected" << 1;
    }
    void anUnauthorisedStartRenewsOnce()
    {
        QFETCH(bool, renewable);
        QFETCH(QString, finalStatus);
        QFETCH(int, negotiations);

        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        hub()->stopSignalR();
        // A token that is not yet expired but that the hub refuses: its signature is wrong.
        QString forged = m_auth.accessToken;
        forged.chop(3);
        forged += QStringLiteral("AAA");
        await(m_credentials->writeToken(QString(storage_keys::kAccessToken), forged));
        if (!renewable)
            await(m_credentials->writeToken(QString(storage_keys::kRefreshToken),
                                            QStringLiteral("not-a-refresh-token")));
        http("DELETE", m_service.url("/__test/counters"));

        await(hub()->startSignalR());
        QCOMPARE(status(), finalStatus);
        QCOMPARE(counter("POST /hubs/chat/negotiate"), negotiations);
        QCOMPARE(counter("POST /api/auth/refresh"), 1);
    }

    // A start asked for while another is on its way waits for that one and then returns too.
    void overlappingStartsAllFinish()
    {
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        hub()->stopSignalR();
        int finished = 0;
        auto count = [&finished](QCoro::Task<> start) -> QCoro::Task<> {
            co_await std::move(start);
            ++finished;
        };
        auto first = count(hub()->startSignalR());
        auto second = count(hub()->startSignalR());
        auto third = count(hub()->startSignalR());
        QTRY_COMPARE_WITH_TIMEOUT(finished, 3, 10000);
        QCOMPARE(status(), QStringLiteral("connected"));
    }

    // Signing out while the hub is still connecting leaves nothing behind that would hold up
    // the next start.
    void aStopDuringTheStartDoesNotBlockTheNext_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("slowPath");
        QTest::addColumn<QString>("slowRequest");
        QTest::newRow("negotiating") << "WebSockets"
                                     << "/hubs/chat/negotiate"
                                     << "POST /hubs/chat/negotiate";
        QTest::newRow("opening long polling") << "LongPolling"
                                              << "/hubs/chat"
                                              << "GET /hubs/chat";
    }
    void aStopDuringTheStartDoesNotBlockTheNext()
    {
        QFETCH(QString, transport);
        QFETCH(QString, slowPath);
        QFETCH(QString, slowRequest);
        httpJson("POST", m_service.url("/__test/hub/transports"), {{"transports", QJsonArray{transport}}});
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        hub()->stopSignalR();
        // Only the held request's method: the stopped transport's closing request to the same
        // path may still be on its way and must not take the fault.
        const QString slowMethod = slowRequest.section(QLatin1Char(' '), 0, 0);
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", slowMethod}, {"path", slowPath}, {"delayMs", 8000}, {"count", 1}});
        bool firstDone = false;
        bool secondDone = false;
        auto mark = [](QCoro::Task<> start, bool& done) -> QCoro::Task<> {
            co_await std::move(start);
            done = true;
        };
        http("DELETE", m_service.url("/__test/counters"));
        auto first = mark(hub()->startSignalR(), firstDone);
        // Stopped while the held request is on its way.
        QTRY_VERIFY_WITH_TIMEOUT(counter(slowRequest) >= 1, 10000);
        QVERIFY(!firstDone);
        hub()->stopSignalR();
        auto second = mark(hub()->startSignalR(), secondDone);
        QTRY_VERIFY(secondDone);
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_VERIFY(firstDone); // well before the held request would have answered
        http("DELETE", m_service.url("/__test/faults"));
    }

    // Servers opened one right after another, once the hub is up or just as it comes up: each
    // server group is asked for exactly once, and every one of them is held in the end.
    void serversOpenedInQuickSuccessionAreJoinedOnce_data()
    {
        QTest::addColumn<bool>("asTheStartCompletes");
        QTest::newRow("hub up") << false;
        QTest::newRow("hub coming up") << true;
    }
    void serversOpenedInQuickSuccessionAreJoinedOnce()
    {
        QFETCH(bool, asTheStartCompletes);
        QStringList serverIds{m_serverId};
        for (int i = 0; i < 4; ++i)
            serverIds << createServer();
        std::vector<QCoro::Task<>> joins;
        const auto openAll = [&] {
            for (const QString& id : serverIds)
                joins.push_back(hub()->joinServer(id));
        };
        QObject watching;
        createRuntime();
        if (asTheStartCompletes) {
            connect(m_runtime->hubStatus(), &HubStatusStore::changed, &watching, [&] {
                if (status() == QLatin1String("connected") && joins.empty())
                    openAll();
            });
        }
        signIn();
        if (!asTheStartCompletes) {
            QTRY_COMPARE(status(), QStringLiteral("connected"));
            // The workspace's own server first.
            QTRY_VERIFY(!m_runtime->servers()->activeServerId().isEmpty());
            QTRY_VERIFY(hub()->groups().joinedServerIds.contains(m_runtime->servers()->activeServerId()));
            openAll();
        }
        QTRY_COMPARE(joins.size(), size_t(serverIds.size()));
        for (QCoro::Task<>& join : joins)
            await(std::move(join));
        // The workspace opens its first server as well; once that is settled nothing else is due.
        QTRY_VERIFY(!m_runtime->servers()->activeServerId().isEmpty());
        await(hub()->joinServer(m_runtime->servers()->activeServerId()));

        QCOMPARE(hub()->groups().joinedServerIds, QSet<QString>(serverIds.begin(), serverIds.end()));
        QStringList joined = callsWithout("Ping");
        joined.removeIf([](const QString& call) { return !call.startsWith(QLatin1String("JoinServer ")); });
        joined.sort();
        QStringList expected;
        for (const QString& id : serverIds)
            expected << "JoinServer " + id;
        expected.sort();
        QCOMPARE(joined, expected);
    }

    // A hub that refuses every token: one renewal and one more try, then the connection counts
    // as lost; opening places meanwhile does not knock again, and Reconnect still helps.
    void aHubRefusingEveryTokenIsTriedTwice()
    {
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "POST"},
                  {"path", "/hubs/chat/negotiate"},
                  {"status", 401},
                  {"body", QJsonObject{}},
                  {"count", 100}});
        http("DELETE", m_service.url("/__test/counters"));
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("disconnected"));
        // The workspace goes on to open its server, and the user opens a channel.
        QTRY_COMPARE(m_runtime->servers()->activeServerId(), m_serverId);
        await(hub()->joinServer(m_serverId));
        await(hub()->joinChannel(m_channelA));
        QCOMPARE(status(), QStringLiteral("disconnected"));
        QCOMPARE(counter("POST /hubs/chat/negotiate"), 2);
        QCOMPARE(counter("POST /api/auth/refresh"), 1);

        http("DELETE", m_service.url("/__test/faults"));
        m_runtime->reconnect()->reconnect();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_COMPARE(hub()->groups().joinedChannelId, std::optional<QString>(m_channelA));
        QVERIFY(hub()->groups().joinedServerIds.contains(m_serverId));
    }

    // A hub that leaves the negotiation or a transport's opening unanswered fails the start
    // after the bound of the hub's clock, not after a network time-out; Reconnect then works.
    void anUnansweredStartFailsWithinTheBound_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("slowPath");
        QTest::newRow("negotiating") << "WebSockets"
                                     << "POST"
                                     << "/hubs/chat/negotiate";
        QTest::newRow("opening server-sent events") << "ServerSentEvents"
                                                    << "GET"
                                                    << "/hubs/chat";
        QTest::newRow("opening long polling") << "LongPolling"
                                              << "GET"
                                              << "/hubs/chat";
    }
    void anUnansweredStartFailsWithinTheBound()
    {
        QFETCH(QString, transport);
        QFETCH(QString, method);
        QFETCH(QString, slowPath);
        httpJson("POST", m_service.url("/__test/hub/transports"), {{"transports", QJsonArray{transport}}});
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_VERIFY(hub()->groups().joinedServerIds.contains(m_serverId)); // the workspace is done
        hub()->stopSignalR();
        // Every matching request hangs, not just the next one: a poll the stopped connection
        // still had on its way may arrive after this and must not use the fault up.
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", method}, {"path", slowPath}, {"delayMs", 600000}, {"count", 1000}});
        http("DELETE", m_service.url("/__test/counters"));
        auto start = hub()->startSignalR();
        QTRY_VERIFY(counter(method + " " + slowPath) >= 1);
        QCOMPARE(status(), QStringLiteral("connecting"));
        m_scheduler->advance(kConnectStepBoundMs - 1);
        QCOMPARE(status(), QStringLiteral("connecting"));
        m_scheduler->advance(1);
        QTRY_COMPARE(status(), QStringLiteral("error"));
        await(std::move(start));
        QVERIFY(!m_runtime->reconnect()->busy());

        http("DELETE", m_service.url("/__test/faults"));
        m_runtime->reconnect()->reconnect();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_VERIFY(!m_runtime->reconnect()->busy());
        QCOMPARE(nivola::signalr::transportName(*hub()->connection()->transport()), transport);
    }

    // A lost connection whose every negotiation hangs still runs its five attempts on the
    // reconnect delays, each cut off at the bound, and then counts as lost.
    void hangingAttemptsKeepTheReconnectDelays()
    {
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_VERIFY(hub()->groups().joinedServerIds.contains(m_serverId)); // the workspace is done
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "POST"}, {"path", "/hubs/chat/negotiate"}, {"delayMs", 600000}, {"count", 100}});
        dropConnections();
        QTRY_COMPARE(status(), QStringLiteral("connecting"));

        const auto negotiations = [this] { return counter("POST /hubs/chat/negotiate"); };
        const int before = negotiations();
        qsizetype attempt = 0;
        for (const int delay : {0, 1000, 3000, 5000, 10000}) {
            const int expected = negotiations() + 1;
            if (delay > 0) {
                // The cut-off attempt has failed and the client waits again; an attempt starts
                // only when that wait runs.
                const auto wait = awaitReconnectWait(attempt, delay);
                QVERIFY(wait);
                m_scheduler->advance(delay - 1);
                QVERIFY(!wait->ran);
                QCOMPARE(negotiations(), expected - 1);
            }
            attempt = m_scheduler->asked();
            m_scheduler->advance(delay > 0 ? 1 : 0);
            QTRY_COMPARE(negotiations(), expected);
            // The attempt hangs until the bound, and not a moment longer.
            m_scheduler->advance(kConnectStepBoundMs - 1);
            QCOMPARE(status(), QStringLiteral("connecting"));
            m_scheduler->advance(1);
        }
        QTRY_COMPARE(status(), QStringLiteral("disconnected"));
        QCOMPARE(negotiations(), before + 5);
    }

    // Reconnect asked for while a start hangs gives that start up and starts afresh.
    void aReconnectDuringAHangingStartStartsAfresh()
    {
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_VERIFY(hub()->groups().joinedServerIds.contains(m_serverId)); // the workspace is done
        hub()->stopSignalR();
        httpJson("POST", m_service.url("/__test/faults"),
                 {{"method", "POST"}, {"path", "/hubs/chat/negotiate"}, {"delayMs", 600000}, {"count", 1}});
        http("DELETE", m_service.url("/__test/counters"));
        bool firstDone = false;
        auto mark = [](QCoro::Task<> start, bool& done) -> QCoro::Task<> {
            co_await std::move(start);
            done = true;
        };
        auto first = mark(hub()->startSignalR(), firstDone);
        QTRY_COMPARE(counter("POST /hubs/chat/negotiate"), 1);
        QCOMPARE(status(), QStringLiteral("connecting"));

        m_runtime->reconnect()->reconnect();
        QVERIFY(m_runtime->reconnect()->busy());
        QTRY_VERIFY(firstDone);
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_VERIFY(!m_runtime->reconnect()->busy());
        QCOMPARE(counter("POST /hubs/chat/negotiate"), 2);
        // The given-up negotiation never became a connection; only the new one is live.
        int live = 0;
        for (const QJsonValue& connection :
             http("GET", m_service.url("/__test/hub/connections")).document().array())
            live += connection["userId"].toString() == m_auth.user.id &&
                    connection["handshakeCompleted"].toBool();
        QCOMPARE(live, 1);
    }

    // The bound on opening a transport works by stopping it; a WebSocket whose upgrade is never
    // answered gives up its opening as soon as it is stopped.
    void aStoppedWebSocketOpeningEndsAtOnce()
    {
        QTcpServer silent; // takes the connection and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        nivola::signalr::WebSocketTransport transport;
        std::optional<std::optional<QString>> outcome;
        const auto open = [&]() -> QCoro::Task<> {
            const QUrl url(QStringLiteral("http://127.0.0.1:%1/hubs/chat").arg(silent.serverPort()));
            outcome = co_await transport.open(url, QStringLiteral("token"));
        };
        auto opening = open();
        QTRY_VERIFY(silent.hasPendingConnections());
        QVERIFY(!outcome);
        transport.stop();
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(outcome->has_value()); // a failure, not an open transport
    }

    // Mutes and time-outs of the signed-in user change the member's entry in the server's
    // member list and directory.
    void sanctionsReachTheMemberEntry_data()
    {
        QTest::addColumn<QJsonArray>("events");
        QTest::addColumn<bool>("isMuted");
        QTest::addColumn<bool>("isTextMuted");
        QTest::addColumn<QString>("timedOutUntil");
        const auto event = [](const char* target, QJsonObject payload) {
            return QJsonObject{{"target", target}, {"payload", payload}};
        };
        const QString until = QStringLiteral("2030-01-02T03:04:05Z");
        QTest::newRow("muted") << QJsonArray{event("ServerMuteStateChanged", {{"isMuted", true}})} << true
                               << false << QString();
        QTest::newRow("muted and unmuted")
            << QJsonArray{event("ServerMuteStateChanged", {{"isMuted", true}}),
                          event("ServerMuteStateChanged", {{"isMuted", false}})}
            << false << false << QString();
        QTest::newRow("text-muted") << QJsonArray{event("ServerTextMuteStateChanged",
                                                        {{"isTextMuted", true}})}
                                    << false << true << QString();
        QTest::newRow("timed out") << QJsonArray{event("ServerTimeoutStateChanged",
                                                       {{"timedOutUntil", until}})}
                                   << false << false << until;
        QTest::newRow("time-out lifted")
            << QJsonArray{event("ServerTimeoutStateChanged", {{"timedOutUntil", until}}),
                          event("ServerTimeoutStateChanged", {{"timedOutUntil", QJsonValue::Null}})}
            << false << false << QString();
    }
    void sanctionsReachTheMemberEntry()
    {
        QFETCH(QJsonArray, events);
        QFETCH(bool, isMuted);
        QFETCH(bool, isTextMuted);
        QFETCH(QString, timedOutUntil);
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        const auto me = [this](const QList<MemberInfo>& members) -> std::optional<MemberInfo> {
            for (const MemberInfo& member : members) {
                if (member.userId == m_auth.user.id)
                    return member;
            }
            return std::nullopt;
        };
        ServerStore* servers = m_runtime->servers();
        QTRY_VERIFY(me(servers->members(m_serverId)) && me(servers->memberDirectory(m_serverId)));

        for (const QJsonValue& event : events) {
            QJsonObject payload = event["payload"].toObject();
            payload.insert("serverId", m_serverId);
            if (event["target"].toString() == QLatin1String("ServerTimeoutStateChanged"))
                payload.insert("userId", m_auth.user.id);
            sendToMe(event["target"].toString(), payload);
        }
        awaitSentinel();
        for (const auto& members : {servers->members(m_serverId), servers->memberDirectory(m_serverId)}) {
            const MemberInfo member = *me(members);
            QCOMPARE(member.isMuted, isMuted);
            QCOMPARE(member.isTextMuted, isTextMuted);
            QCOMPARE(member.timedOutUntil.value_or(QString()), timedOutUntil);
        }
    }

    // A profile change from the hub reaches the own record, the members and the messages.
    void aProfileChangeReachesEveryStore()
    {
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_VERIFY(!m_runtime->servers()->members(m_serverId).isEmpty());
        const ChannelMessage mine = ChannelMessage::fromJson({{"id", "m1"},
                                                              {"channelId", m_channelA},
                                                              {"authorId", m_auth.user.id},
                                                              {"authorDisplayName", "Before"},
                                                              {"authorAvatarUrl", "http://x/old.png"},
                                                              {"authorUsername", m_auth.user.username},
                                                              {"content", "hello"},
                                                              {"createdAt", "2026-01-01T00:00:00Z"}});
        m_runtime->messages()->setMessages(m_channelA, {mine}, false, std::nullopt);

        sendToMe("UserProfileUpdated", {{"userId", m_auth.user.id},
                                        {"displayName", "Renamed"},
                                        {"avatarUrl", QJsonValue::Null},
                                        {"username", "renamed"}});
        QTRY_COMPARE(m_runtime->session()->user()->displayName, QStringLiteral("Renamed"));
        QCOMPARE(m_runtime->session()->user()->avatarUrl, std::nullopt);
        QCOMPARE(m_runtime->session()->user()->username, QStringLiteral("renamed"));
        QCOMPARE(m_runtime->servers()->members(m_serverId).first().displayName, QStringLiteral("Renamed"));
        const ChannelMessage after = m_runtime->messages()->messages(m_channelA).first();
        QCOMPARE(after.authorDisplayName, QStringLiteral("Renamed"));
        QCOMPARE(after.authorAvatarUrl, std::nullopt);
        QCOMPARE(after.authorUsername, QStringLiteral("renamed"));
    }

    // The platform revoked the account's access: the ordinary sign-out runs.
    void aRevokedAccessSignsOut()
    {
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QTRY_VERIFY(!m_runtime->servers()->servers().isEmpty());
        sendToMe("PlatformAccessRevoked", {});
        QTRY_VERIFY(!m_runtime->session()->isAuthenticated());
        QVERIFY(!m_runtime->session()->user());
        QCOMPARE(status(), QStringLiteral("disconnected"));
        QVERIFY(m_runtime->servers()->servers().isEmpty());
        QCOMPARE(hub()->connection(), nullptr);
        QVERIFY(hub()->groups().desiredServerIds.isEmpty());
        QCOMPARE(await(m_credentials->readToken(QString(storage_keys::kAccessToken))), std::nullopt);
        QCOMPARE(m_local.value(QString(storage_keys::kUser)), std::nullopt);
        QTRY_COMPARE(connectionsOfUser(), 0);
    }

    void fallsBackToTheHttpTransports_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("server-sent events") << "ServerSentEvents";
        QTest::newRow("long polling") << "LongPolling";
    }
    void fallsBackToTheHttpTransports()
    {
        QFETCH(QString, transport);
        httpJson("POST", m_service.url("/__test/hub/transports"), {{"transports", QJsonArray{transport}}});
        signIn();
        QTRY_COMPARE(status(), QStringLiteral("connected"));
        QCOMPARE(nivola::signalr::transportName(*hub()->connection()->transport()), transport);

        QStringList received;
        hub()->connection()->on("TestEvent", [&](const QJsonArray& arguments) {
            received << arguments.first().toObject().value("n").toString();
        });
        await(hub()->joinServer(m_serverId));
        const auto sent = httpJson("POST", m_service.url("/__test/hub/send"),
                                   {{"group", "server:" + m_serverId},
                                    {"target", "TestEvent"},
                                    {"arguments", QJsonArray{QJsonObject{{"n", "1"}}}},
                                    {"repeat", 3}});
        QCOMPARE(sent.json().value("delivered").toInt(), 3);
        QTRY_COMPARE(received, QStringList({"1", "1", "1"}));
        QCOMPARE(calls(), QStringList({"Ping", "JoinServer " + m_serverId}));
    }

    // Two users on a service that goes away and comes back within the reconnect delays: both
    // connections resume on their own and hold their server group again.
    void bothClientsRideOutAServiceRestart()
    {
        QTemporaryDir folder;
        DevService service(DevService::Options(folder.filePath("service.sqlite")));
        QVERIFY(service.start());
        struct Client
        {
            AuthResponse auth;
            std::unique_ptr<SecretServiceCredentialStore> credentials;
            std::unique_ptr<ClientRuntime> runtime;
        };
        std::array<Client, 2> clients;
        for (Client& client : clients) {
            client.auth = *AuthResponse::fromJson(registerAccount(service, uniqueName("r")).json());
            client.credentials = std::make_unique<SecretServiceCredentialStore>(
                QStringLiteral("com.brennic.nivola.test.") +
                QUuid::createUuid().toString(QUuid::WithoutBraces));
            // The real clock: the reconnect delays run as they would for a user.
            client.runtime = std::make_unique<ClientRuntime>(
                ClientEnvironment{ClientConfig(service.origin(), service.origin()), nullptr, &m_local,
                                  nullptr, client.credentials.get()},
                nullptr);
        }
        const QString serverId = httpJson("POST", service.url("/__test/servers"),
                                          {{"ownerId", clients[0].auth.user.id},
                                           {"memberIds", QJsonArray{clients[1].auth.user.id}}})
                                     .json()
                                     .value("serverId")
                                     .toString();
        for (Client& client : clients) {
            await(client.runtime->session()->setAuth(client.auth));
            QTRY_COMPARE(client.runtime->hubStatus()->status(), QStringLiteral("connected"));
            await(client.runtime->hub()->joinServer(serverId));
        }

        QCOMPARE(service.stop(), 0);
        for (Client& client : clients)
            QTRY_COMPARE(client.runtime->hubStatus()->status(), QStringLiteral("connecting"));
        QVERIFY(service.start());
        for (Client& client : clients) {
            QTRY_COMPARE_WITH_TIMEOUT(client.runtime->hubStatus()->status(), QStringLiteral("connected"),
                                      15000);
            QTRY_VERIFY(client.runtime->hub()->groups().joinedServerIds.contains(serverId));
        }
        const QJsonArray connections = http("GET", service.url("/__test/hub/connections")).document().array();
        QCOMPARE(connections.size(), 2);
        for (const QJsonValue& connection : connections)
            QCOMPARE(connection["groups"].toArray(), QJsonArray{"server:" + serverId});
        for (Client& client : clients)
            await(client.runtime->session()->logout());
    }

private:
    void createRuntime()
    {
        m_credentials = std::make_unique<SecretServiceCredentialStore>(
            QStringLiteral("com.brennic.nivola.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        m_runtime = std::make_unique<ClientRuntime>(
            ClientEnvironment{ClientConfig(m_service.origin(), m_service.origin()), nullptr, &m_local,
                              nullptr, m_credentials.get(), m_scheduler.get()},
            nullptr);
    }

    void signIn(std::optional<AuthResponse> auth = std::nullopt)
    {
        if (!m_runtime)
            createRuntime();
        await(m_runtime->session()->setAuth(auth.value_or(m_auth)));
    }

    QString createServer()
    {
        const auto created = httpJson(
            "POST", m_service.url("/__test/servers"),
            {{"name", "Another"}, {"ownerId", m_auth.user.id}, {"memberIds", QJsonArray{m_auth.user.id}}});
        return created.json().value("serverId").toString();
    }

    void sendToMe(const QString& target, const QJsonObject& payload)
    {
        const QJsonArray arguments = payload.isEmpty() ? QJsonArray() : QJsonArray{payload};
        const auto sent =
            httpJson("POST", m_service.url("/__test/hub/send"),
                     {{"userId", m_auth.user.id}, {"target", target}, {"arguments", arguments}});
        QCOMPARE(sent.json().value("delivered").toInt(), 1);
    }

    // Events reach the client in the order they were sent: once a last marker event has arrived,
    // so has everything sent before it.
    void awaitSentinel()
    {
        const auto arrived = std::make_shared<bool>(false);
        hub()->connection()->on("TestSentinel", [arrived](const QJsonArray&) { *arrived = true; });
        sendToMe("TestSentinel", {{"n", 1}});
        QTRY_VERIFY(*arrived);
    }

    // The wait the reconnect loop asks for after the attempt that began at `attempt` failed.
    [[nodiscard]] std::shared_ptr<const RecordingScheduler::Wait> awaitReconnectWait(qsizetype attempt,
                                                                                     int delayMs) const
    {
        std::shared_ptr<const RecordingScheduler::Wait> wait;
        (void)QTest::qWaitFor(
            [&] {
                wait = m_scheduler->waitAfterAttempt(attempt, delayMs, kConnectStepBoundMs);
                return wait != nullptr;
            },
            10000);
        return wait;
    }

    [[nodiscard]] ChatHubConnection* hub() const { return m_runtime->hub(); }
    [[nodiscard]] QString status() const { return m_runtime->hubStatus()->status(); }

    void dropConnections()
    {
        const auto dropped =
            httpJson("POST", m_service.url("/__test/hub/drop"), {{"userId", m_auth.user.id}});
        QCOMPARE(dropped.json().value("dropped").toInt(), 1);
    }

    [[nodiscard]] int counter(const QString& route) const
    {
        return http("GET", m_service.url("/__test/counters")).json().value(route).toInt();
    }

    [[nodiscard]] int connectionsOfUser() const
    {
        int count = 0;
        for (const QJsonValue& connection :
             http("GET", m_service.url("/__test/hub/connections")).document().array())
            count += connection.toObject().value("userId").toString() == m_auth.user.id;
        return count;
    }

    [[nodiscard]] QStringList calls() const
    {
        QStringList out;
        for (const QJsonValue& invocation :
             http("GET", m_service.url("/__test/hub/invocations")).document().array()) {
            if (invocation.toObject().value("userId").toString() == m_auth.user.id)
                out << describe(invocation.toObject());
        }
        return out;
    }

    [[nodiscard]] QStringList channelCalls() const
    {
        QStringList out = calls();
        out.removeIf([](const QString& call) { return !call.contains(QLatin1String("Channel ")); });
        return out;
    }

    [[nodiscard]] QStringList callsWithout(const QString& method) const
    {
        QStringList out = calls();
        out.removeAll(method);
        return out;
    }

    DevService m_service;
    MemoryStorage m_local;
    std::unique_ptr<RecordingScheduler> m_scheduler;
    std::unique_ptr<SecretServiceCredentialStore> m_credentials;
    std::unique_ptr<ClientRuntime> m_runtime;
    AuthResponse m_auth;
    QString m_serverId;
    QString m_channelA;
    QString m_channelB;
};

QTEST_MAIN(TestChatHub)
#include "tst_chathub.moc"
