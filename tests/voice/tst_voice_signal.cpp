/*
 * Runs SignalClient against a real media server process, using grants issued by a local
 * DevService. initTestCase starts the media server first, because the address it prints is handed
 * to the service, then signs in two accounts and picks a voice channel. Each test asks for grants,
 * opens one or two clients and waits until a Recorder has collected the expected signals. The
 * processes, accounts and channel are shared by the tests, so a test that joins also leaves the
 * room before it ends.
 */
#include "client/voice/SignalClient.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/Waits.h"

#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <QTest>
#include <memory>

using namespace nivola::test;
using nivola::voice::SignalClient;

namespace {

// The media server and the service are started with the same key and secret, so the server accepts
// tokens that the service hands out.
const QString kVoiceKey = QStringLiteral("voice-test-key");
const QString kVoiceSecret = QStringLiteral("voice-test-secret-0123456789");

struct Account
{
    QString id;
    QString token;
};

struct Grant
{
    QUrl url;
    QString token;
};

// Everything one side of a test saw on its connection, in order.
struct Recorder
{
    // The lambdas capture this, so the recorder must stay at one address while the client can
    // emit. It has to be built before open(), or early signals go unrecorded.
    explicit Recorder(SignalClient& client)
    {
        QObject::connect(&client, &SignalClient::joined, &client,
                         [this](const livekit::JoinResponse& j) { joins.append(j); });
        QObject::connect(&client, &SignalClient::resumed, &client,
                         [this](const livekit::ReconnectResponse&) { ++resumes; });
        QObject::connect(&client, &SignalClient::message, &client,
                         [this](const livekit::SignalResponse& m) { messages.append(m); });
        QObject::connect(&client, &SignalClient::failed, &client,
                         [this](SignalClient::Failure f, int status, const QString& text, int leave) {
                             failures.append({f, status, text, leave});
                         });
    }
    struct Failed
    {
        SignalClient::Failure failure;
        // 401 when the server rejected the token, 0 when nothing answered at all.
        int status;
        QString text;
        int leaveReason;
    };
    // The state a participant is last reported in, by identity; -1 when never reported.
    int lastState(const QString& identity) const
    {
        // Later messages overwrite earlier ones, so the result is the newest report and not the
        // first. -1 lies outside the enum, whose values start at 0, so "never reported" can't be
        // mistaken for a state.
        int state = -1;
        for (const auto& m : messages) {
            // A signal response holds one kind of payload at a time; those without an update say
            // nothing about participants here.
            if (!m.has_update())
                continue;
            for (const auto& p : m.update().participants()) {
                if (QString::fromStdString(p.identity()) == identity)
                    state = p.state();
            }
        }
        return state;
    }
    QList<livekit::JoinResponse> joins;
    int resumes = 0;
    QList<livekit::SignalResponse> messages;
    QList<Failed> failures;
};

} // namespace

// The signalling connection against the real media server, with grants from the local service.
class TestVoiceSignal : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_sfu.setProgram(QStringLiteral(NIVOLA_SFU_PROGRAM));
        // Port 0 lets the system pick a free port, which is why the address has to be read back
        // from the server's output.
        m_sfu.setArguments({"--port", "0", "--key", kVoiceKey, "--secret", kVoiceSecret, "--lifetime", "10m",
                            "--ping-interval", "1", "--ping-timeout", "3"});
        // Only stderr is passed through to the test's own output; stdout stays readable for the
        // address line.
        m_sfu.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sfu.start();
        // canReadLine() turns true only once a whole line has arrived, so readLine() can't return
        // half an address.
        QVERIFY(QTest::qWaitFor([this] { return m_sfu.canReadLine(); }, scaledTimeout(10000)));
        const QString line = QString::fromUtf8(m_sfu.readLine()).trimmed();
        QVERIFY2(line.startsWith("listening http://"), qPrintable(line));
        m_sfuOrigin = line.mid(QStringLiteral("listening ").size());
        const QString voiceUrl = QString(m_sfuOrigin).replace(0, 4, QStringLiteral("ws"));

        m_service = std::make_unique<DevService>(DevService::Options(
            ":memory:", true,
            {"--voice-url", voiceUrl, "--voice-key", kVoiceKey, "--voice-secret", kVoiceSecret}));
        QVERIFY(m_service->start());
        m_ayse = signIn("ayse");
        m_mert = signIn("mert");
        QVERIFY(!m_ayse.token.isEmpty() && !m_mert.token.isEmpty());
        const QString serverId = get("/servers", m_ayse).array().first().toObject().value("id").toString();
        for (const QJsonValue& channel : get("/servers/" + serverId + "/channels", m_ayse).array()) {
            // The isEmpty() check makes the first voice channel win; later ones are passed over.
            if (channel["type"] == QLatin1String("voice") && m_voiceChannel.isEmpty())
                m_voiceChannel = channel["id"].toString();
        }
        QVERIFY(!m_voiceChannel.isEmpty());
    }

    void cleanupTestCase()
    {
        m_service.reset();
        m_sfu.kill();
        // kill() does not wait, so this keeps the QProcess from being destroyed while its process
        // still runs.
        m_sfu.waitForFinished();
    }

    // Two people in one room: each learns of the other, through the join or an update, and a
    // leave is reported to the one who stays.
    void twoJoinAndOneLeaves()
    {
        const Grant ayseGrant = grant(m_ayse);
        const Grant mertGrant = grant(m_mert);
        SignalClient ayse;
        SignalClient mert;
        Recorder ayseSaw(ayse);
        Recorder mertSaw(mert);

        ayse.open(ayseGrant.url, ayseGrant.token);
        QVERIFY(QTest::qWaitFor([&] { return !ayseSaw.joins.isEmpty(); }, scaledTimeout(10000)));
        QCOMPARE(ayse.state(), SignalClient::State::Open);
        // A reference into the recorder's list, valid until another join is appended; no events
        // are processed while it is in use.
        const auto& first = ayseSaw.joins.first();
        QCOMPARE(QString::fromStdString(first.participant().identity()), m_ayse.id);
        QCOMPARE(QString::fromStdString(first.room().name()), "channel:" + m_voiceChannel);
        QVERIFY(!first.participant().sid().empty());
        // Ayse is first in the room, so nobody else is listed; Mert's join below lists exactly one
        // other, Ayse.
        QCOMPARE(first.other_participants_size(), 0);

        mert.open(mertGrant.url, mertGrant.token);
        QVERIFY(QTest::qWaitFor([&] { return !mertSaw.joins.isEmpty(); }, scaledTimeout(10000)));
        QCOMPARE(mertSaw.joins.first().other_participants_size(), 1);
        QCOMPARE(QString::fromStdString(mertSaw.joins.first().other_participants(0).identity()), m_ayse.id);
        QVERIFY(QTest::qWaitFor([&] { return ayseSaw.lastState(m_mert.id) >= 0; }, scaledTimeout(10000)));
        // DISCONNECTED is also at least 0 and would satisfy the wait above, so it is ruled out
        // separately.
        QVERIFY(ayseSaw.lastState(m_mert.id) != livekit::ParticipantInfo::DISCONNECTED);

        // Pings keep both connections alive past the server's short silence limit: a round trip
        // is measured, and neither side fails.
        QVERIFY(
            QTest::qWaitFor([&] { return ayse.rttMs() >= 0 && mert.rttMs() >= 0; }, scaledTimeout(10000)));

        mert.leave();
        // Checked without waiting: leave() closes the client's own side at once, while Ayse hears
        // of it only through a later update from the server.
        QCOMPARE(mert.state(), SignalClient::State::Closed);
        QVERIFY(QTest::qWaitFor(
            [&] { return ayseSaw.lastState(m_mert.id) == livekit::ParticipantInfo::DISCONNECTED; },
            scaledTimeout(10000)));
        QVERIFY(mertSaw.failures.isEmpty());
        QVERIFY(ayseSaw.failures.isEmpty());
        ayse.leave();
    }

    // A session whose connection dropped is resumed under its participant id while the server
    // still holds it; once gone, the resume is refused and the room must be joined afresh.
    void resumeAfterDrop()
    {
        const Grant ayseGrant = grant(m_ayse);
        SignalClient ayse;
        Recorder saw(ayse);
        ayse.open(ayseGrant.url, ayseGrant.token);
        QVERIFY(QTest::qWaitFor([&] { return !saw.joins.isEmpty(); }, scaledTimeout(10000)));
        const QString sid = QString::fromStdString(saw.joins.first().participant().sid());

        // abort() stands for the dropped connection: the server still holds the participant, so
        // passing its sid to open() resumes the session. After leave() below, the same call with
        // the same sid is refused.
        ayse.abort();
        ayse.open(ayseGrant.url, ayseGrant.token, sid, livekit::RR_SIGNAL_DISCONNECTED);
        QVERIFY(QTest::qWaitFor([&] { return saw.resumes == 1; }, scaledTimeout(10000)));
        QCOMPARE(ayse.state(), SignalClient::State::Open);
        QVERIFY(saw.failures.isEmpty());

        ayse.leave();
        ayse.open(ayseGrant.url, ayseGrant.token, sid, livekit::RR_SIGNAL_DISCONNECTED);
        QVERIFY(QTest::qWaitFor([&] { return !saw.failures.isEmpty(); }, scaledTimeout(10000)));
        QCOMPARE(saw.failures.first().failure, SignalClient::Failure::Refused);
        QCOMPARE(saw.failures.first().leaveReason, int(livekit::STATE_MISMATCH));
        // Still the one resume from before, so the refused attempt was not also reported as a
        // success.
        QCOMPARE(saw.resumes, 1);
    }

    void refused_data()
    {
        QTest::addColumn<bool>("badSignature");
        QTest::addColumn<SignalClient::Failure>("failure");
        QTest::addColumn<int>("status");
        QTest::newRow("token not signed by the server's secret")
            << true << SignalClient::Failure::Refused << 401;
        QTest::newRow("nothing listening") << false << SignalClient::Failure::Unreachable << 0;
    }

    // A join that cannot be made says why, with the server's own status and words when it answered.
    void refused()
    {
        QFETCH(bool, badSignature);
        QFETCH(SignalClient::Failure, failure);
        QFETCH(int, status);
        Grant g = grant(m_ayse);
        if (badSignature) {
            // Replaces the last two characters, which belong to the signature: a token ending in
            // "xyZ9" now ends in "xyAA". The rest is unchanged, so the signature is what the
            // server rejects.
            g.token = g.token.chopped(2) + "AA";
        } else {
            QTcpServer closed; // a port known free: listened on, then closed
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            // The port must be read before close(), since a closed QTcpServer reports port 0.
            g.url.setPort(closed.serverPort());
            closed.close();
        }
        SignalClient client;
        Recorder saw(client);
        client.open(g.url, g.token);
        QVERIFY(QTest::qWaitFor([&] { return !saw.failures.isEmpty(); }, scaledTimeout(10000)));
        QCOMPARE(saw.failures.first().failure, failure);
        QCOMPARE(saw.failures.first().status, status);
        QVERIFY(!saw.failures.first().text.isEmpty());
        QVERIFY(saw.joins.isEmpty());
        QCOMPARE(client.state(), SignalClient::State::Closed);
    }

    // A refused attempt asks the server why; when the client has moved on to a new attempt before
    // the answer comes, that answer is dropped with its request and the new attempt joins.
    void staleValidationAnswerIsDropped()
    {
        // Refuses every upgrade at once and holds the question "why" until the test answers it.
        QTcpServer refusing;
        QVERIFY(refusing.listen(QHostAddress::LocalHost));
        // Becomes null when the socket is deleted, so the waits below can test it without touching
        // a dead object.
        QPointer<QTcpSocket> validation;
        connect(&refusing, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = refusing.nextPendingConnection()) {
                // A request may arrive in several pieces, so the bytes are gathered in a buffer
                // that lives on between readyRead signals.
                auto head = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [&, socket, head] {
                    *head += socket->readAll();
                    // Acts once the blank line ending the headers is in, and only once per socket,
                    // so further data can't trigger a second reply.
                    if (!head->contains("\r\n\r\n") || socket->property("seen").toBool())
                        return;
                    socket->setProperty("seen", true);
                    if (head->startsWith("GET /rtc/validate")) {
                        validation = socket;
                        return;
                    }
                    socket->write(
                        "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Pending bytes are still written before the socket closes, so the 401 reaches
                    // the client.
                    socket->disconnectFromHost();
                });
            }
        });
        Grant refused = grant(m_ayse);
        // The token stays genuine; only the address is turned to the refusing server.
        refused.url = QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(refusing.serverPort()));

        SignalClient client;
        Recorder saw(client);
        client.open(refused.url, refused.token);
        QVERIFY(QTest::qWaitFor([&] { return !validation.isNull(); }, scaledTimeout(10000)));
        const Grant good = grant(m_ayse);
        // The new attempt must start before the old answer is written, otherwise the first attempt
        // would simply fail and nothing would be stale.
        client.open(good.url, good.token);
        // Content-Length counts the newline: "invalid token" is 13 bytes, 14 with it.
        validation->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 14\r\n\r\ninvalid token\n");
        QVERIFY(QTest::qWaitFor([&] { return !saw.joins.isEmpty(); }, scaledTimeout(10000)));
        // The old question was given up: its connection is closed by the client.
        QVERIFY(QTest::qWaitFor(
            [&] { return validation.isNull() || validation->state() == QAbstractSocket::UnconnectedState; },
            scaledTimeout(10000)));
        // An empty failure list proves little while events are still queued, so they are delivered
        // first.
        QVERIFY(postedEventsDelivered());
        QVERIFY(saw.failures.isEmpty());
        QCOMPARE(client.state(), SignalClient::State::Open);
        client.leave();
    }

private:
    Account signIn(const QString& username)
    {
        const auto login = httpJson("POST", m_service->api("/auth/login"),
                                    {{"identifier", username}, {"password", "nivola-demo"}});
        const QJsonObject answer = login.json();
        // Missing JSON fields turn into empty strings, so a failed sign-in shows up as the empty
        // token that initTestCase checks for.
        return {answer.value("user").toObject().value("id").toString(),
                answer.value("accessToken").toString()};
    }
    QJsonDocument get(const QString& path, const Account& account)
    {
        return http("GET", m_service->api(path), {}, bearer(account.token)).document();
    }
    // Each call makes a fresh join request to the service. The tests may alter the returned copy,
    // as refused() does, without affecting other grants.
    Grant grant(const Account& account)
    {
        const auto joined = http("POST", m_service->api("/channels/" + m_voiceChannel + "/voice/join"), {},
                                 bearer(account.token));
        const QJsonObject answer = joined.json();
        return {QUrl(answer["url"].toString()), answer["token"].toString()};
    }

    QProcess m_sfu;
    QString m_sfuOrigin;
    std::unique_ptr<DevService> m_service;
    Account m_ayse;
    Account m_mert;
    QString m_voiceChannel;
};

// Supplies an event loop without a GUI, which the sockets, the process and the waits depend on.
QTEST_GUILESS_MAIN(TestVoiceSignal)
#include "tst_voice_signal.moc"
