/*
 * Exercises the chat hub of a running DevService over real network connections, as a client would
 * see it. Each connection starts with a negotiate request whose token goes into the transport URL;
 * after a handshake record, both sides exchange JSON records that end in a separator byte.
 * HubSocket covers WebSockets, EventStream covers text/event-stream, and long polling uses plain
 * HTTP calls. Hooks under /__test send events, drop connections and list hub state, so results can
 * be checked from both ends. The tests share one service and three accounts set up in
 * initTestCase, and cleanup resets the hub between them.
 */
#include "tests/support/Accounts.h"
#include "tests/support/DevService.h"
#include "tests/support/Http.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <memory>

using namespace nivola::test;

namespace {

// Ends each record in both directions. Compact JSON escapes control characters inside strings, so
// this byte cannot occur within a record and a plain search for it finds the boundary.
constexpr char kSeparator = '\x1e';
// Upper bound for a wait, not a delay: qWaitFor returns as soon as its condition holds, so only a
// failing test spends the full five seconds.
constexpr int kWaitMs = 5000;

QByteArray record(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + kSeparator;
}

// The record a client has to send first. It has no "type" field, unlike the ones that follow it.
QByteArray handshakeRecord()
{
    return record({{"protocol", "json"}, {"version", 1}});
}

QByteArray invocationRecord(const QString& method, const QJsonArray& arguments, const QString& invocationId)
{
    QJsonObject object{{"type", 1}, {"target", method}, {"arguments", arguments}};
    // Without an id the hub runs the method but sends no completion, so a caller must not wait for
    // an answer to such a record.
    if (!invocationId.isEmpty())
        object.insert("invocationId", invocationId);
    return record(object);
}

// Complete records of a byte stream, in order; an unfinished tail stays in `buffer`.
QList<QJsonObject> takeRecords(QByteArray& buffer)
{
    // Parsing stops at the last separator. With A, B and C standing for record texts, a buffer of
    // A, separator, B, separator, C gives two objects and leaves C for the next call. Text that is
    // not a JSON object comes out as an empty object, which looks the same as the hub's empty
    // handshake answer.
    QList<QJsonObject> records;
    qsizetype end = buffer.indexOf(kSeparator);
    while (end >= 0) {
        records.append(QJsonDocument::fromJson(buffer.left(end)).object());
        buffer.remove(0, end + 1);
        // The removal moved the remaining bytes to the front, so the search starts from zero
        // again.
        end = buffer.indexOf(kSeparator);
    }
    return records;
}

// A raw WebSocket to the hub that collects the records it receives.
class HubSocket
{
public:
    // Connects the signal handlers before opening, so nothing that arrives early is missed. The
    // handlers capture this, so the object must stay at one address; tests that need to pass one
    // around hold it in a unique_ptr.
    explicit HubSocket(const QString& url)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            // A frame is not a record: it may carry part of one or several, so text is gathered
            // first and cut at separators afterwards.
            m_buffer += text.toUtf8();
            m_records += takeRecords(m_buffer);
        });
        QObject::connect(&m_socket, &QWebSocket::disconnected, [this] { m_disconnected = true; });
        m_socket.open(QUrl(url));
    }

    bool waitConnected()
    {
        // qWaitFor runs the event loop while it waits, which is what lets the socket make
        // progress; a plain sleep here would never see the connection open.
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                               kWaitMs);
    }
    // Reads a flag that stays set, so calling this after the connection has already closed returns
    // true at once.
    bool waitDisconnected(int timeoutMs = kWaitMs)
    {
        return QTest::qWaitFor([this] { return m_disconnected; }, timeoutMs);
    }
    [[nodiscard]] bool isDisconnected() const { return m_disconnected; }

    void send(const QByteArray& bytes) { m_socket.sendTextMessage(QString::fromUtf8(bytes)); }

    // The next record that is not a keep-alive ping; an empty object when none comes in time.
    QJsonObject next(int timeoutMs = kWaitMs, bool skipPings = true)
    {
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                // The queue is emptied before the disconnect flag is looked at. A record that
                // arrived just ahead of the close, such as the hub's reason for closing, is
                // therefore still returned after the socket is gone.
                while (!m_records.isEmpty()) {
                    QJsonObject candidate = m_records.takeFirst();
                    if (!skipPings || candidate.value("type").toInt() != 6) {
                        found = candidate;
                        return true;
                    }
                }
                // Once the queue is empty a closed connection can bring nothing more, so the wait
                // ends early and the caller gets an empty object without sitting out the timeout.
                return m_disconnected;
            },
            timeoutMs);
        return found;
    }

    // An accepted handshake is answered by an empty object, a rejected one by an object with an
    // error. A closed connection also makes next() return an empty object, hence the extra look at
    // the flag.
    bool handshake()
    {
        send(handshakeRecord());
        const QJsonObject answer = next();
        return answer.isEmpty() && !m_disconnected;
    }

    // Invokes and answers the completion.
    QJsonObject call(const QString& method, const QJsonArray& arguments, const QString& invocationId)
    {
        // Returns the next record that is not a ping, without matching the invocation id. If
        // events may already be queued, call drain() first, or an event will be taken for the
        // completion.
        send(invocationRecord(method, arguments, invocationId));
        return next();
    }

    // Everything that arrived before a ping's completion: the hub answers in order, so an event
    // sent earlier would be here by then.
    QList<QJsonObject> drain()
    {
        send(invocationRecord("Ping", {}, "drain"));
        QList<QJsonObject> before;
        // The loop ends at the completion with the marker id, which is left out of the result. An
        // empty object, from a timeout or a closed connection, ends it too, and then whatever had
        // arrived is returned. No other invocation on the connection may use the id "drain".
        for (QJsonObject answer = next(); !answer.isEmpty(); answer = next()) {
            if (answer.value("invocationId").toString() == QLatin1String("drain"))
                return before;
            before.append(answer);
        }
        return before;
    }

    QWebSocket& socket() { return m_socket; }

private:
    QWebSocket m_socket;
    // Text after the last separator, kept until a later frame completes the record.
    QByteArray m_buffer;
    QList<QJsonObject> m_records;
    // Set once by the disconnected signal and never cleared; a HubSocket serves a single
    // connection.
    bool m_disconnected = false;
};

// A text/event-stream GET that collects the records of its events.
class EventStream
{
public:
    // Unpacks two layers of framing. The response text is cut into events at blank lines, the data
    // lines of the events are joined into a payload, and the payload is cut into records at
    // separators. Each layer keeps its unfinished rest, because network chunks may end anywhere.
    EventStream(QNetworkAccessManager& manager, const QString& url)
    {
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("Accept", "text/event-stream");
        m_reply = manager.get(request);
        QObject::connect(m_reply, &QNetworkReply::readyRead, [this] {
            m_text += m_reply->readAll();
            qsizetype end = m_text.indexOf("\r\n\r\n");
            while (end >= 0) {
                for (const QByteArray& line : m_text.left(end).split('\n')) {
                    // The prefix "data: " is six characters long, which mid(6) skips. Splitting at
                    // line feeds leaves a carriage return on inner lines, and trimmed() removes
                    // it; the record separator is not whitespace and survives.
                    if (line.startsWith("data: "))
                        m_payload += line.mid(6).trimmed();
                }
                // Skips the event together with the four bytes of the blank line that ended it.
                m_text.remove(0, end + 4);
                end = m_text.indexOf("\r\n\r\n");
            }
            m_records += takeRecords(m_payload);
        });
    }
    ~EventStream()
    {
        // A stream stays open as long as its hub connection does, so the request has to be ended
        // here if the test did not see it finish.
        m_reply->abort();
        m_reply->deleteLater();
    }

    bool waitHeaders()
    {
        // The status attribute becomes valid when the response headers are in. Waiting for the
        // reply to finish would not work, since the body of a live stream has no end.
        return QTest::qWaitFor(
            [this] { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); },
            kWaitMs);
    }
    QJsonObject next()
    {
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                // A finished reply ends the wait only when no records are queued, so those
                // received before the end are still handed out. Unlike HubSocket::next(), this one
                // does not skip pings.
                if (m_records.isEmpty())
                    return m_reply->isFinished();
                found = m_records.takeFirst();
                return true;
            },
            kWaitMs);
        return found;
    }
    bool waitFinished()
    {
        return QTest::qWaitFor([this] { return m_reply->isFinished(); }, kWaitMs);
    }

    QNetworkReply* reply() const { return m_reply; }

private:
    QNetworkReply* m_reply;
    QByteArray m_text;
    // Joined data of the events, kept apart from m_text so that a record spread over several
    // events can still be put together.
    QByteArray m_payload;
    QList<QJsonObject> m_records;
};

// Filled by position with braces, id first and token second; swapping the fields would compile and
// silently exchange the two strings.
struct Account
{
    QString id;
    QString token;
};

} // namespace

// Qt Test runs the private slots: initTestCase once, then each test for every row of its _data
// function, with cleanup after each row. The service and its database live through the whole run,
// so a test that changes an account or a setting must leave it usable for the next one.
class TestDevServiceHub : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString file = m_dir.filePath("hub.sqlite");
        // The long-poll time is shortened to 1500 ms. The limits in longPollingRoundTrip depend on
        // it: answers under 1000 or 1200 ms prove that the poll did not run out, and an idle poll
        // must last at least 1000 ms. Change them together.
        m_service = std::make_unique<DevService>(
            DevService::Options{file, true, {QStringLiteral("--hub-long-poll-ms"), QStringLiteral("1500")}});
        QVERIFY(m_service->start());

        {
            // Reads the ids straight from the database file, which the service has filled by the
            // time start() returns. The inner block destroys the database handle and the queries
            // before removeDatabase(), since Qt requires that nothing still uses a connection when
            // it is removed.
            auto db = QSqlDatabase::addDatabase("QSQLITE", "seed");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery server("SELECT id FROM servers", db);
            QVERIFY(server.next());
            m_serverId = server.value(0).toString();
            QSqlQuery channel("SELECT id FROM channels WHERE name = 'genel'", db);
            QVERIFY(channel.next());
            m_channelId = channel.value(0).toString();
            db.close();
        }
        QSqlDatabase::removeDatabase("seed");

        m_ayse = signIn("ayse");
        m_mert = signIn("mert");
        // A newly registered account belongs to none of the seeded servers, which makes it the
        // counterexample in the membership and delivery tests.
        const auto outsider = registerAccount(*m_service, QStringLiteral("outsider"));
        QCOMPARE(outsider.status, 200);
        m_outsider = {outsider.json().value("user").toObject().value("id").toString(),
                      outsider.json().value("accessToken").toString()};
    }

    void cleanup()
    {
        // Every test starts with no connections and the default transports.
        http("POST", m_service->url("/__test/hub/drop"), "{}");
        // Qt Test calls cleanup after a failed test as well, so a transport list narrowed by a
        // test, or refusals it has not used up, cannot leak into the next one.
        http("DELETE", m_service->url("/__test/hub/transports"));
        http("DELETE", m_service->url("/__test/hub/refuse"));
    }

    // The credentials column names the way the token is passed, not a token, because rows are
    // built separately from the values the test looks up. The locked account gets 403 and not 401:
    // its token is recognised, but its owner is barred.
    void negotiate_data()
    {
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << "none"
                                  << "negotiateVersion=1" << 401;
        QTest::newRow("garbage token") << "garbage"
                                       << "negotiateVersion=1" << 401;
        QTest::newRow("platform-locked account") << "locked"
                                                 << "negotiateVersion=1" << 403;
        QTest::newRow("bearer header") << "header"
                                       << "negotiateVersion=1" << 200;
        QTest::newRow("access_token query item") << "query"
                                                 << "negotiateVersion=1" << 200;
        QTest::newRow("version 0") << "header"
                                   << "" << 200;
    }
    void negotiate()
    {
        QFETCH(QString, credentials);
        QFETCH(QString, query);
        QFETCH(int, status);
        // Starts from the row's query so that the token can be added as one more item beside the
        // protocol version. For "none" no branch below applies, and the request goes out without
        // credentials.
        QUrlQuery items(query);
        Headers headers;
        if (credentials == "garbage")
            headers = bearer("not-a-token");
        else if (credentials == "header")
            headers = bearer(m_ayse.token);
        else if (credentials == "query")
            items.addQueryItem("access_token", m_ayse.token);
        else if (credentials == "locked")
            headers = bearer(lockedAccountToken());

        const auto answer =
            http("POST", m_service->url("/hubs/chat/negotiate?" + items.toString()), {}, headers);
        QCOMPARE(answer.status, status);
        const QJsonObject body = answer.json();
        // Refusals share one body shape: a code, a message and a metadata object. Checking the
        // types and not the texts leaves the wording free to change.
        if (status != 200) {
            QVERIFY(body.value("code").isString());
            QVERIFY(body.value("message").isString());
            QVERIFY(body.value("metadata").isObject());
            return;
        }
        QVERIFY(!body.value("connectionId").toString().isEmpty());
        const QJsonArray expectedTransports{
            QJsonObject{{"transport", "WebSockets"}, {"transferFormats", QJsonArray{"Text", "Binary"}}},
            QJsonObject{{"transport", "ServerSentEvents"}, {"transferFormats", QJsonArray{"Text"}}},
            QJsonObject{{"transport", "LongPolling"}, {"transferFormats", QJsonArray{"Text", "Binary"}}}};
        QCOMPARE(body.value("availableTransports").toArray(), expectedTransports);
        // An empty query means protocol version 0, where the answer has only a connectionId.
        // Version 1 adds a separate connectionToken, and the two must differ: the token is what
        // the transport URL carries.
        if (query.isEmpty()) {
            QVERIFY(!body.contains("connectionToken"));
            QVERIFY(!body.contains("negotiateVersion"));
        } else {
            QCOMPARE(body.value("negotiateVersion").toInt(), 1);
            QVERIFY(!body.value("connectionToken").toString().isEmpty());
            QVERIFY(body.value("connectionToken") != body.value("connectionId"));
        }
    }

    void webSocketHandshakeAndInvocations()
    {
        // The invocation log is not reset by cleanup, so it is emptied here; otherwise the exact
        // count further down would include calls from earlier tests.
        http("DELETE", m_service->url("/__test/hub/invocations"));
        HubSocket hub(webSocketUrl(m_ayse.token));
        QVERIFY(hub.waitConnected());
        QVERIFY(hub.handshake());

        // A method without a return value still completes with an explicit null result, so the key
        // must be present and not merely missing.
        QCOMPARE(hub.call("Ping", {}, "1"),
                 (QJsonObject{{"type", 3}, {"invocationId", "1"}, {"result", QJsonValue::Null}}));

        // One record split over two frames.
        const QByteArray split = invocationRecord("Ping", {}, "2");
        // Ten bytes end in the middle of the JSON text, so the hub can only answer if it joins the
        // frames before parsing.
        hub.send(split.left(10));
        hub.send(split.mid(10));
        QCOMPARE(hub.next().value("invocationId").toString(), QStringLiteral("2"));

        // Two records in one frame; the one without an id is answered by nothing.
        hub.send(invocationRecord("Ping", {}, {}) + invocationRecord("Ping", {}, "3"));
        // If the hub had answered the record without an id, that completion would arrive first and
        // its id would not be "3".
        const QJsonObject third = hub.next();
        QCOMPARE(third.value("invocationId").toString(), QStringLiteral("3"));
        QVERIFY(third.contains("result"));

        const QJsonArray log = http("GET", m_service->url("/__test/hub/invocations")).document().array();
        // Four calls: ids 1 and 2, the one without an id, and id 3. The unanswered call is counted
        // too, which shows that it ran, and the split record counts once.
        QCOMPARE(log.size(), 4);
        for (const QJsonValue& entry : log) {
            QCOMPARE(entry["method"].toString(), QStringLiteral("Ping"));
            QCOMPARE(entry["userId"].toString(), m_ayse.id);
            QCOMPARE(entry["arguments"].toArray(), QJsonArray());
        }
        QVERIFY(!hub.isDisconnected());
    }

    void webSocketRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no token") << "no token";
        QTest::newRow("unknown id") << "unknown id";
        QTest::newRow("id already connected") << "used id";
        QTest::newRow("another user's connection") << "other user";
    }
    // Each row negotiates a valid connection first and then spoils one thing about the URL, so the
    // refusal can only come from that one thing.
    void webSocketRefusals()
    {
        QFETCH(QString, kind);
        const QString connectionToken = negotiateToken(m_ayse.token);
        std::unique_ptr<HubSocket> first;
        QString url = webSocketUrl(m_ayse.token, connectionToken);
        if (kind == "no token") {
            // Dropping the four characters of "http" leaves "://" and the rest of the origin, and
            // "ws" in front makes it a WebSocket address. The access token is left out on purpose.
            url = m_service->origin().mid(4).prepend("ws") + "/hubs/chat?id=" + connectionToken;
        } else if (kind == "unknown id") {
            url = webSocketUrl(m_ayse.token, QStringLiteral("no-such-connection"));
        } else if (kind == "used id") {
            // The first socket has to stay open while the second one tries the same id; it is held
            // outside this branch so that it lives to the end of the test.
            first = std::make_unique<HubSocket>(url);
            QVERIFY(first->waitConnected());
            QVERIFY(first->handshake());
        } else if (kind == "other user") {
            url = webSocketUrl(m_mert.token, connectionToken);
        }
        HubSocket refused(url);
        QVERIFY(refused.waitDisconnected());
        // The refusal comes as a close code, which needs an open WebSocket, so the hub accepts the
        // upgrade first and closes it afterwards.
        QCOMPARE(refused.socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        // The rejected newcomer must not disturb the connection that already owns the id.
        if (first)
            QCOMPARE(first->call("Ping", {}, "still"),
                     (QJsonObject{{"type", 3}, {"invocationId", "still"}, {"result", QJsonValue::Null}}));
    }

    // The argument column selects which id is passed, and group is the prefix of the group
    // expected afterwards. An empty error means the call succeeds; an empty group means the
    // connection must not have joined anything.
    void membershipChecks_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("group");
        QTest::newRow("member joins the server") << "member"
                                                 << "JoinServer"
                                                 << "server"
                                                 << ""
                                                 << "server:";
        QTest::newRow("outsider cannot join the server") << "outsider"
                                                         << "JoinServer"
                                                         << "server"
                                                         << "Not a member of this server."
                                                         << "";
        QTest::newRow("member joins a channel") << "member"
                                                << "JoinChannel"
                                                << "channel"
                                                << ""
                                                << "channel:";
        QTest::newRow("outsider cannot join a channel") << "outsider"
                                                        << "JoinChannel"
                                                        << "channel"
                                                        << "You cannot view this channel."
                                                        << "";
        QTest::newRow("unknown channel") << "member"
                                         << "JoinChannel"
                                         << "nothing"
                                         << "You cannot view this channel."
                                         << "";
        QTest::newRow("unknown conversation") << "member"
                                              << "JoinConversation"
                                              << "nothing"
                                              << "You are not part of this conversation."
                                              << "";
        QTest::newRow("unknown method") << "member"
                                        << "JoinGalaxy"
                                        << "server"
                                        << "Unknown hub method 'JoinGalaxy'."
                                        << "";
    }
    void membershipChecks()
    {
        QFETCH(QString, who);
        QFETCH(QString, method);
        QFETCH(QString, argument);
        QFETCH(QString, error);
        QFETCH(QString, group);
        const Account& account = who == "member" ? m_ayse : m_outsider;
        // Anything other than "server" or "channel" becomes the literal id "nothing", which
        // matches no stored object. Unknown channels get the same error as forbidden ones, so the
        // answer does not reveal whether a channel exists.
        const QString id = argument == "server"    ? m_serverId
                           : argument == "channel" ? m_channelId
                                                   : "nothing";

        HubSocket hub(webSocketUrl(account.token));
        QVERIFY(hub.waitConnected());
        QVERIFY(hub.handshake());
        const QJsonObject completion = hub.call(method, {id}, "join");
        QCOMPARE(completion.value("type").toInt(), 3);
        QCOMPARE(completion.value("invocationId").toString(), QStringLiteral("join"));
        QCOMPARE(completion.value("error").toString(), error);
        // A completion carries either a result or an error, never both: with an empty error column
        // the result key must exist, otherwise it must be absent.
        QCOMPARE(completion.contains("result"), error.isEmpty());

        const QJsonArray connections =
            http("GET", m_service->url("/__test/hub/connections")).document().array();
        // Holds because cleanup dropped the connections of earlier rows; a leftover one would also
        // make first() pick the wrong entry.
        QCOMPARE(connections.size(), 1);
        const QJsonObject connection = connections.first().toObject();
        QCOMPARE(connection.value("userId").toString(), account.id);
        QCOMPARE(connection.value("transport").toString(), QStringLiteral("WebSockets"));
        // For a member joining the server this is "server:" followed by the server id. After a
        // refused call the list must be empty, which checks the effect and not just the error
        // text.
        const QJsonArray expectedGroups = group.isEmpty() ? QJsonArray{} : QJsonArray{group + id};
        QCOMPARE(connection.value("groups").toArray(), expectedGroups);
    }

    void sendHookReachesOnlyTheGroup()
    {
        HubSocket ayse(webSocketUrl(m_ayse.token));
        HubSocket mert(webSocketUrl(m_mert.token));
        HubSocket outsider(webSocketUrl(m_outsider.token));
        for (HubSocket* hub : {&ayse, &mert, &outsider}) {
            QVERIFY(hub->waitConnected());
            QVERIFY(hub->handshake());
        }
        QVERIFY(ayse.call("JoinServer", {m_serverId}, "j").value("error").isUndefined());
        QVERIFY(mert.call("JoinServer", {m_serverId}, "j").value("error").isUndefined());

        const QJsonArray arguments{QJsonObject{{"id", "m1"}, {"content", "Merhaba"}}};
        const auto sent = httpJson("POST", m_service->url("/__test/hub/send"),
                                   {{"group", "server:" + m_serverId},
                                    {"target", "NewMessage"},
                                    {"arguments", arguments},
                                    {"repeat", 2}});
        QCOMPARE(sent.status, 200);
        // The hook counts deliveries, not events: two connections in the group times a repeat of
        // two gives four. The outsider's open connection adds nothing.
        QCOMPARE(sent.json().value("delivered").toInt(), 4);

        const QJsonObject event{{"type", 1}, {"target", "NewMessage"}, {"arguments", arguments}};
        // The hub sends the event as an invocation without an id, so no reply is expected.
        // Comparing whole lists also catches duplicates and extra events.
        QCOMPARE(ayse.drain(), (QList<QJsonObject>{event, event}));
        QCOMPARE(mert.drain(), (QList<QJsonObject>{event, event}));
        QCOMPARE(outsider.drain(), QList<QJsonObject>{});

        // After leaving, the group's events stop.
        QVERIFY(mert.call("LeaveServer", {m_serverId}, "l").contains("result"));
        // No repeat is given here, so one event goes to the single connection left in the group.
        QCOMPARE(
            httpJson("POST", m_service->url("/__test/hub/send"),
                     {{"group", "server:" + m_serverId}, {"target", "NewMessage"}, {"arguments", arguments}})
                .json()
                .value("delivered")
                .toInt(),
            1);
        QCOMPARE(mert.drain(), QList<QJsonObject>{});
    }

    void typingReachesTheChannelButNotTheTypist()
    {
        HubSocket typist(webSocketUrl(m_ayse.token));
        HubSocket typistElsewhere(webSocketUrl(m_ayse.token));
        HubSocket reader(webSocketUrl(m_mert.token));
        // All three join the same channel, so a missing event on one of them cannot be explained
        // by its not being in the group.
        for (HubSocket* hub : {&typist, &typistElsewhere, &reader}) {
            QVERIFY(hub->waitConnected());
            QVERIFY(hub->handshake());
            QVERIFY(hub->call("JoinChannel", {m_channelId}, "j").contains("result"));
        }
        QVERIFY(typist.call("StartTyping", {m_channelId}, "t").contains("result"));

        // The typist's completion has already come back, so the event is on its way ahead of the
        // reader's own ping, and drain() is sure to see it.
        const QList<QJsonObject> events = reader.drain();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().value("target").toString(), QStringLiteral("TypingStarted"));
        QCOMPARE(events.first().value("arguments").toArray(),
                 (QJsonArray{QJsonObject{{"channelId", m_channelId},
                                         {"userId", m_ayse.id},
                                         {"username", "ayse"},
                                         {"displayName", QStringLiteral("Ayşe Yılmaz")}}}));
        // The same user on a second connection gets nothing either: the exclusion goes by user,
        // not by the connection that made the call.
        QCOMPARE(typistElsewhere.drain(), QList<QJsonObject>{});
    }

    // A session that ends takes its hub connections with it; the account's other sessions stay.
    void endedSessionsCloseTheirConnections_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("revoked by id") << "revoke";
        QTest::newRow("revoked with the other sessions") << "revoke-others";
        QTest::newRow("its rotated refresh token reused") << "reuse";
    }
    void endedSessionsCloseTheirConnections()
    {
        QFETCH(QString, how);
        // Two separate logins give two sessions of one account. Ending one must close only its own
        // connection, and using fresh logins keeps the shared m_ayse session out of the first and
        // third rows.
        const QJsonObject ended = logIn("ayse");
        const QJsonObject kept = logIn("ayse");
        const QString endedToken = ended.value("accessToken").toString();
        const QString keptToken = kept.value("accessToken").toString();
        HubSocket endedHub(webSocketUrl(endedToken));
        HubSocket keptHub(webSocketUrl(keptToken));
        for (HubSocket* hub : {&endedHub, &keptHub}) {
            QVERIFY(hub->waitConnected());
            QVERIFY(hub->handshake());
            QVERIFY(hub->call("JoinChannel", {m_channelId}, "j").contains("result"));
        }

        if (how == "revoke") {
            QString id;
            // The list marks the session that asks as current, so it is read with the token that
            // is about to be ended. The deletion then goes through the other session, which must
            // survive.
            for (const QJsonValue& session :
                 http("GET", m_service->api("/auth/sessions"), {}, bearer(endedToken)).document().array()) {
                if (session.toObject().value("isCurrent").toBool())
                    id = session.toObject().value("id").toString();
            }
            QVERIFY(!id.isEmpty());
            QCOMPARE(http("DELETE", m_service->api("/auth/sessions/" + id), {}, bearer(keptToken)).status,
                     204);
        } else if (how == "revoke-others") {
            QCOMPARE(
                http("POST", m_service->api("/auth/sessions/revoke-others"), {}, bearer(keptToken)).status,
                204);
            // Revoking the others also ends the session behind m_ayse, since it belongs to the
            // same account. Without a new sign-in, later tests would use a dead token.
            m_ayse = signIn("ayse");
        } else {
            // The first refresh succeeds and replaces the refresh token. Presenting the old one
            // again is answered with 401 and ends the session, which is what closes the hub
            // connection in this row.
            const QJsonObject reuse{{"token", ended.value("refreshToken")}};
            QCOMPARE(httpJson("POST", m_service->api("/auth/refresh"), reuse).status, 200);
            QCOMPARE(httpJson("POST", m_service->api("/auth/refresh"), reuse).status, 401);
        }

        QVERIFY(endedHub.waitDisconnected());
        QJsonObject closing;
        // Keeps the last record before the close. The socket is already down, so next() hands out
        // what is queued and then returns an empty object without waiting.
        for (QJsonObject record = endedHub.next(); !record.isEmpty(); record = endedHub.next())
            closing = record;
        QCOMPARE(closing, (QJsonObject{{"type", 7}, {"error", "The session has ended."}}));
        const auto sent = httpJson("POST", m_service->url("/__test/hub/send"),
                                   {{"group", "channel:" + m_channelId},
                                    {"target", "NewMessage"},
                                    {"arguments", QJsonArray{QJsonObject{{"id", "after"}}}}});
        // Both connections had joined the channel, so one delivery shows that the closed one has
        // left the group.
        QCOMPARE(sent.json().value("delivered").toInt(), 1);
        QCOMPARE(keptHub.drain().size(), 1);
    }

    // Losing the right to view a channel takes the connections out of its group at once.
    void losingSightOfAChannelStopsItsEvents_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("staysInServer");
        QTest::newRow("a rule for the member denies viewing") << "member-rule" << true;
        QTest::newRow("the role that allowed viewing is taken away") << "role" << true;
        QTest::newRow("the channel moves into a hidden category") << "layout" << true;
        QTest::newRow("the member leaves the server") << "leave" << false;
    }
    void losingSightOfAChannelStopsItsEvents()
    {
        QFETCH(QString, change);
        QFETCH(bool, staysInServer);
        // Every row gets its own server, so rules, roles and departures do not touch the seeded
        // server that other tests rely on.
        const auto made = httpJson("POST", m_service->url("/__test/servers"),
                                   {{"ownerId", m_ayse.id}, {"memberIds", QJsonArray{m_mert.id}}})
                              .json();
        const QString serverId = made.value("serverId").toString();
        const QString channelId = made.value("channelIds").toArray().first().toString();
        // Adds the ids shared by all channel rules to the fields of one rule. A field of the same
        // name in the argument would replace the shared one.
        const auto rule = [&](const QJsonObject& fields) {
            QJsonObject body{{"serverId", serverId}, {"channelId", channelId}};
            for (auto it = fields.begin(); it != fields.end(); ++it)
                body.insert(it.key(), it.value());
            QCOMPARE(httpJson("POST", m_service->url("/__test/overrides"), body).status, 200);
        };
        QString roleId;
        QString categoryId;
        if (change == "role") {
            roleId = httpJson("POST", m_service->url("/__test/roles"),
                              {{"serverId", serverId}, {"name", "Okur"}, {"permissions", QJsonArray{}}})
                         .json()
                         .value("roleId")
                         .toString();
            // Together these two rules make the role the only reason the member can see the
            // channel: everyone is denied, the role is allowed. Taking the role away later then
            // has to hide it.
            rule({{"targetType", "Everyone"}, {"deny", QJsonArray{"ViewChannel"}}});
            rule({{"targetType", "Role"}, {"targetRoleId", roleId}, {"allow", QJsonArray{"ViewChannel"}}});
            QCOMPARE(
                httpJson("PUT", m_service->url("/__test/member-roles"),
                         {{"serverId", serverId}, {"userId", m_mert.id}, {"roleIds", QJsonArray{roleId}}})
                    .status,
                204);
        } else if (change == "layout") {
            // The category is hidden from everyone but still empty, so the channel stays visible
            // until the layout change moves it in.
            categoryId = httpJson("POST", m_service->api("/servers/" + serverId + "/channels/categories"),
                                  {{"name", "Gizli"}}, bearer(m_ayse.token))
                             .json()
                             .value("id")
                             .toString();
            QVERIFY(!categoryId.isEmpty());
            QCOMPARE(httpJson("POST", m_service->url("/__test/overrides"),
                              {{"serverId", serverId},
                               {"categoryId", categoryId},
                               {"targetType", "Everyone"},
                               {"deny", QJsonArray{"ViewChannel"}}})
                         .status,
                     200);
        }

        HubSocket owner(webSocketUrl(m_ayse.token));
        HubSocket member(webSocketUrl(m_mert.token));
        // Both join before the change is made. The successful JoinChannel also proves that the
        // member could see the channel at that point, so a later loss is due to the change.
        for (HubSocket* hub : {&owner, &member}) {
            QVERIFY(hub->waitConnected());
            QVERIFY(hub->handshake());
            QVERIFY(hub->call("JoinServer", {serverId}, "s").contains("result"));
            QVERIFY(hub->call("JoinChannel", {channelId}, "c").contains("result"));
        }

        if (change == "member-rule") {
            rule(
                {{"targetType", "Member"}, {"targetUserId", m_mert.id}, {"deny", QJsonArray{"ViewChannel"}}});
        } else if (change == "role") {
            QCOMPARE(httpJson("PUT", m_service->url("/__test/member-roles"),
                              {{"serverId", serverId}, {"userId", m_mert.id}, {"roleIds", QJsonArray{}}})
                         .status,
                     204);
        } else if (change == "layout") {
            // Moving the channel changes no rule of its own; the member loses sight of it through
            // the deny set on the category. The owner keeps it, as the single delivery below
            // shows.
            QCOMPARE(
                httpJson("PUT", m_service->api("/servers/" + serverId + "/channels/layout"),
                         {{"categories", QJsonArray{QJsonObject{{"id", categoryId}, {"position", 0}}}},
                          {"channels", QJsonArray{QJsonObject{
                                           {"id", channelId}, {"categoryId", categoryId}, {"position", 0}}}}},
                         bearer(m_ayse.token))
                    .status,
                204);
        } else {
            QCOMPARE(http("DELETE", m_service->api("/servers/" + serverId + "/membership"), {},
                          bearer(m_mert.token))
                         .status,
                     204);
        }
        // The change itself may announce events to the server. These are thrown away so that the
        // counts below cover only the message sent next.
        owner.drain();
        member.drain();

        const auto sent = httpJson("POST", m_service->url("/__test/hub/send"),
                                   {{"group", "channel:" + channelId},
                                    {"target", "NewMessage"},
                                    {"arguments", QJsonArray{QJsonObject{{"channelId", channelId}}}}});
        QCOMPARE(sent.json().value("delivered").toInt(), 1);
        QCOMPARE(owner.drain().size(), 1);
        QCOMPARE(member.drain(), QList<QJsonObject>{});
        QJsonArray memberGroups;
        for (const QJsonValue& connection :
             http("GET", m_service->url("/__test/hub/connections")).document().array()) {
            if (connection.toObject().value("userId").toString() == m_mert.id)
                memberGroups = connection.toObject().value("groups").toArray();
        }
        // Losing the channel must leave the server group intact, while leaving the server must
        // clear both. In the second case the expected list is empty.
        QCOMPARE(memberGroups, staysInServer ? QJsonArray{"server:" + serverId} : QJsonArray{});
    }

    // Presence and profile changes reach whoever shares a server with the user, once each, and the
    // user's own connections.
    void presenceAndProfileChangesAreAnnounced_data()
    {
        QTest::addColumn<QJsonObject>("patch");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonObject>("payload");
        QTest::newRow("presence") << QJsonObject{{"status", "dnd"}} << "PresenceChanged"
                                  << QJsonObject{{"status", "dnd"}};
        // The name is sent with spaces around it, and "Yeni Ad" must come back, so the
        // announcement carries the stored, trimmed value and not the raw input.
        QTest::newRow("display name")
            << QJsonObject{{"displayName", "  Yeni Ad "}} << "UserProfileUpdated"
            << QJsonObject{{"displayName", "Yeni Ad"}, {"avatarUrl", QJsonValue::Null}};
    }
    void presenceAndProfileChangesAreAnnounced()
    {
        QFETCH(QJsonObject, patch);
        QFETCH(QString, event);
        QFETCH(QJsonObject, payload);
        // A new user for each row starts with untouched status and name, so the first patch is a
        // real change. The counter keeps the user names unique within the run.
        const QString username = QStringLiteral("degisen%1").arg(++m_counter);
        const QJsonObject registered = registerAccount(*m_service, username).json();
        const QString userId = registered.value("user").toObject().value("id").toString();
        const QString token = registered.value("accessToken").toString();
        // Two servers in common: still one event.
        QStringList shared;
        for (int i = 0; i < 2; ++i)
            shared << httpJson("POST", m_service->url("/__test/servers"),
                               {{"ownerId", userId}, {"memberIds", QJsonArray{m_mert.id}}})
                          .json()
                          .value("serverId")
                          .toString();

        HubSocket own(webSocketUrl(token));
        HubSocket member(webSocketUrl(m_mert.token));
        HubSocket outsider(webSocketUrl(m_outsider.token));
        for (HubSocket* hub : {&own, &member, &outsider}) {
            QVERIFY(hub->waitConnected());
            QVERIFY(hub->handshake());
        }
        // The member sits in the groups of both common servers. An announcement sent once per
        // server would therefore arrive twice and fail the comparison below.
        for (const QString& serverId : shared)
            QVERIFY(member.call("JoinServer", {serverId}, "s").contains("result"));

        QCOMPARE(httpJson("PATCH", m_service->api("/users/me"), patch, bearer(token)).status, 200);
        // Both events name the user id, but only the profile event carries the user name, which
        // stays as registered because the patch changes just the display name.
        QJsonObject expected = payload;
        expected.insert("userId", userId);
        if (event == "UserProfileUpdated")
            expected.insert("username", username);
        const QList<QJsonObject> announced{
            QJsonObject{{"type", 1}, {"target", event}, {"arguments", QJsonArray{expected}}}};
        QCOMPARE(member.drain(), announced);
        // This connection joined no group at all, so it can only have been reached through its
        // user.
        QCOMPARE(own.drain(), announced);
        QCOMPARE(outsider.drain(), QList<QJsonObject>{});

        // The same value again changes nothing, and tells nobody.
        QCOMPARE(httpJson("PATCH", m_service->api("/users/me"), patch, bearer(token)).status, 200);
        QCOMPARE(member.drain(), QList<QJsonObject>{});
    }

    // The stream carries data one way only. Records to the hub go as POST requests to the same
    // URL, and their answers come back on the stream, not in the POST response.
    void serverSentEventsRoundTrip()
    {
        const QString token = negotiateToken(m_ayse.token);
        const QString url = transportUrl(token, m_ayse.token);
        EventStream stream(m_manager, url);
        QVERIFY(stream.waitHeaders());
        QCOMPARE(stream.reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(stream.reply()->rawHeader("Content-Type"), QByteArray("text/event-stream"));
        QCOMPARE(stream.reply()->rawHeader("Cache-Control"), QByteArray("no-cache"));
        // The length of an open stream is unknown, and a stated one would let the client treat the
        // response as complete.
        QVERIFY(!stream.reply()->hasRawHeader("Content-Length"));

        QCOMPARE(http("POST", url, handshakeRecord()).status, 200);
        // The empty object is the accepted handshake. It must be taken off the queue here, or the
        // next comparison would meet it in place of the completion.
        QCOMPARE(stream.next(), QJsonObject{});
        QCOMPARE(http("POST", url, invocationRecord("Ping", {}, "1")).status, 200);
        QCOMPARE(stream.next(),
                 (QJsonObject{{"type", 3}, {"invocationId", "1"}, {"result", QJsonValue::Null}}));

        // The line break in the argument tests the framing: it has to travel escaped inside the
        // JSON, because a raw one would split the data line and damage the record.
        httpJson("POST", m_service->url("/__test/hub/send"),
                 {{"userId", m_ayse.id}, {"target", "Notice"}, {"arguments", QJsonArray{"a\nb"}}});
        QCOMPARE(stream.next(),
                 (QJsonObject{{"type", 1}, {"target", "Notice"}, {"arguments", QJsonArray{"a\nb"}}}));

        // Posting needs the token of the connection's own user.
        QCOMPARE(
            http("POST", m_service->url("/hubs/chat?id=" + token), invocationRecord("Ping", {}, "x")).status,
            401);
        // Without a token the answer is 401; with a valid token of another user it is 403, so
        // knowing a connection's id is not enough to post to it.
        QCOMPARE(http("POST", transportUrl(token, m_mert.token), invocationRecord("Ping", {}, "x")).status,
                 403);

        const auto dropped = httpJson("POST", m_service->url("/__test/hub/drop"), {{"userId", m_ayse.id}});
        QCOMPARE(dropped.json().value("dropped").toInt(), 1);
        QVERIFY(stream.waitFinished());
        // The connection is gone after the drop, so its URL no longer names anything.
        QCOMPARE(http("POST", url, invocationRecord("Ping", {}, "2")).status, 404);
    }

    void longPollingRoundTrip()
    {
        QCOMPARE(httpJson("POST", m_service->url("/__test/hub/transports"),
                          {{"transports", QJsonArray{"LongPolling"}}})
                     .status,
                 204);
        const auto negotiated =
            http("POST", m_service->url("/hubs/chat/negotiate?negotiateVersion=1"), {}, bearer(m_ayse.token));
        QCOMPARE(negotiated.json().value("availableTransports").toArray(),
                 (QJsonArray{QJsonObject{{"transport", "LongPolling"},
                                         {"transferFormats", QJsonArray{"Text", "Binary"}}}}));
        const QString token = negotiated.json().value("connectionToken").toString();
        const QString url = transportUrl(token, m_ayse.token);

        // Transports that are not on offer are refused.
        HubSocket webSocket(webSocketUrl(m_ayse.token, token));
        // The token is valid and unused, so the close can only be due to WebSockets having been
        // taken off the offer.
        QVERIFY(webSocket.waitDisconnected());
        QCOMPARE(webSocket.socket().closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);

        // The first poll just opens the connection and must return at once with an empty body. One
        // second is well under the 1500 ms poll time, so a poll that was held would fail the
        // check.
        QElapsedTimer clock;
        clock.start();
        const auto first = http("GET", url);
        QCOMPARE(first.status, 200);
        QVERIFY(first.body.isEmpty());
        QVERIFY(clock.elapsed() < 1000);

        // Handshake and first call share one request, so the hub has to process what follows the
        // handshake record in the same body.
        QCOMPARE(http("POST", url, handshakeRecord() + invocationRecord("Ping", {}, "1")).status, 200);
        QByteArray received;
        QList<QJsonObject> records;
        // The two answers may come in one poll or in several, so polling goes on until both are
        // there. The clock still runs from before the first poll and caps the whole exchange at
        // ten seconds.
        while (records.size() < 2 && !clock.hasExpired(10000)) {
            const auto poll = http("GET", url);
            QCOMPARE(poll.status, 200);
            received += poll.body;
            records += takeRecords(received);
        }
        QCOMPARE(records, (QList<QJsonObject>{QJsonObject{}, QJsonObject{{"type", 3},
                                                                         {"invocationId", "1"},
                                                                         {"result", QJsonValue::Null}}}));

        // A held poll is answered as soon as an event comes.
        QNetworkReply* held = m_manager.get(QNetworkRequest(QUrl(url)));
        // The event may only be sent once the hub reports a waiting poll. Sent earlier, it would
        // be queued and answer the poll on arrival, and the test would not show that a held poll
        // is woken.
        QTRY_VERIFY_WITH_TIMEOUT(
            QJsonDocument::fromJson(http("GET", m_service->url("/__test/hub/connections")).body)
                .array()
                .first()
                .toObject()
                .value("holdsPoll")
                .toBool(),
            kWaitMs);
        clock.restart();
        httpJson("POST", m_service->url("/__test/hub/send"),
                 {{"userId", m_ayse.id}, {"target", "Notice"}, {"arguments", QJsonArray{1}}});
        QVERIFY(QTest::qWaitFor([held] { return held->isFinished(); }, kWaitMs));
        // Below the 1500 ms poll time, so the event ended the poll and not its expiry.
        QVERIFY(clock.elapsed() < 1200);
        QByteArray heldBody = held->readAll();
        held->deleteLater();
        const auto withoutPings = [](QList<QJsonObject> records) {
            records.removeIf([](const QJsonObject& record) { return record.value("type").toInt() == 6; });
            return records;
        };
        QList<QJsonObject> heldRecords = withoutPings(takeRecords(heldBody));
        if (heldRecords.isEmpty()) { // a keep-alive ping answered the poll first
            QByteArray next = http("GET", url).body;
            heldRecords = withoutPings(takeRecords(next));
        }
        QCOMPARE(heldRecords, (QList<QJsonObject>{QJsonObject{
                                  {"type", 1}, {"target", "Notice"}, {"arguments", QJsonArray{1}}}}));

        // With nothing to send, a poll ends empty once the poll time runs out (a slow run may
        // meet a keep-alive ping).
        clock.restart();
        auto idle = http("GET", url);
        QCOMPARE(idle.status, 200);
        const QList<QJsonObject> idleRecords = takeRecords(idle.body);
        for (const QJsonObject& record : idleRecords)
            QCOMPARE(record.value("type").toInt(), 6);
        // The limit sits 500 ms under the configured poll time to allow for timer slack, yet is
        // far above what an immediate answer would take. It applies only if no ping ended the
        // poll.
        if (idleRecords.isEmpty())
            QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));

        QCOMPARE(httpJson("POST", m_service->url("/__test/hub/drop"), {{"userId", m_ayse.id}})
                     .json()
                     .value("dropped")
                     .toInt(),
                 1);
        // A poll on a dropped connection gets 204, which differs from an idle poll's 200 with an
        // empty body, so a client can tell the end from a quiet period.
        QCOMPARE(http("GET", url).status, 204);
    }

    void dropHookAbortsWebSockets()
    {
        // A raw socket shows every byte, so a close frame could not hide.
        const QUrl origin(m_service->origin());
        QTcpSocket tcp;
        QByteArray received;
        QObject::connect(&tcp, &QTcpSocket::readyRead, [&] { received += tcp.readAll(); });
        tcp.connectToHost(origin.host(), quint16(origin.port()));
        QVERIFY(tcp.waitForConnected(kWaitMs));
        // Writes the upgrade request by hand, since QWebSocket would process a close frame itself
        // and not show its bytes. The blank line at the end completes the request.
        tcp.write("GET /hubs/chat?id=" + negotiateToken(m_mert.token).toUtf8() + "&access_token=" +
                  m_mert.token.toUtf8() + " HTTP/1.1\r\nHost: " + origin.authority().toUtf8() +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QVERIFY(QTest::qWaitFor([&] { return received.contains("\r\n\r\n"); }, kWaitMs));
        QVERIFY2(received.startsWith("HTTP/1.1 101"), received.constData());
        // Removes the response headers, so anything left or added from here on is WebSocket data
        // from the hub.
        received.remove(0, received.indexOf("\r\n\r\n") + 4);
        // The upgrade answer can arrive before the hub lists the connection. Dropping too early
        // would find nothing to drop and return a count of zero.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QJsonArray connections =
                    http("GET", m_service->url("/__test/hub/connections")).document().array();
                return !connections.isEmpty() && connections.first()["transport"] == QJsonValue("WebSockets");
            },
            kWaitMs));

        const auto dropped = httpJson("POST", m_service->url("/__test/hub/drop"), {{"userId", m_mert.id}});
        QCOMPARE(dropped.json().value("dropped").toInt(), 1);
        QVERIFY(QTest::qWaitFor([&] { return tcp.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
        // No hub handshake was sent, so no answer to one is due, and an empty buffer means the
        // connection was cut without a close frame.
        QCOMPARE(received, QByteArray());
        QCOMPARE(http("GET", m_service->url("/__test/hub/connections")).document().array(), QJsonArray{});
    }

    void refusedNegotiations()
    {
        // The hook makes the next two negotiations fail with 503 even though the token is valid.
        // The third one succeeds by itself, which shows that the count is used up and needs no
        // reset.
        QCOMPARE(httpJson("POST", m_service->url("/__test/hub/refuse"), {{"count", 2}}).status, 204);
        const QString url = m_service->url("/hubs/chat/negotiate?negotiateVersion=1");
        for (int i = 0; i < 2; ++i) {
            const auto refused = http("POST", url, {}, bearer(m_ayse.token));
            QCOMPARE(refused.status, 503);
            QVERIFY(refused.json().value("code").isString());
        }
        QCOMPARE(http("POST", url, {}, bearer(m_ayse.token)).status, 200);
    }

    void malformedRecordsCloseTheConnection_data()
    {
        QTest::addColumn<bool>("afterHandshake");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not json") << true << QByteArray("{\"type\":1,") + kSeparator;
        QTest::newRow("not an object") << true << QByteArray("[1,2]") + kSeparator;
        QTest::newRow("no type") << true << QByteArray("{\"target\":\"Ping\"}") + kSeparator;
        QTest::newRow("invocation without arguments")
            << true << QByteArray("{\"type\":1,\"target\":\"Ping\"}") + kSeparator;
        QTest::newRow("numeric invocation id")
            << true
            << QByteArray("{\"type\":1,\"target\":\"Ping\",\"arguments\":[],\"invocationId\":5}") +
                   kSeparator;
        // This is 1,048,592 bytes, 16 more than a mebibyte, and has no separator. The hub must
        // therefore apply its limit to a record that is still incomplete, and not wait for an end
        // that may never come.
        QTest::newRow("record over a mebibyte") << true << QByteArray((1 << 20) + 16, 'a');
        QTest::newRow("unknown protocol")
            << false << QByteArray("{\"protocol\":\"messagepack\",\"version\":1}") + kSeparator;
        QTest::newRow("handshake not json") << false << QByteArray("hello") + kSeparator;
    }
    void malformedRecordsCloseTheConnection()
    {
        QFETCH(bool, afterHandshake);
        QFETCH(QByteArray, bytes);
        HubSocket hub(webSocketUrl(m_ayse.token));
        QVERIFY(hub.waitConnected());
        if (afterHandshake)
            QVERIFY(hub.handshake());
        hub.send(bytes);
        const QJsonObject answer = hub.next();
        // After the handshake the hub says goodbye with a close record of type 7, which must not
        // invite the client to reconnect. Before it, the reason comes in the handshake answer,
        // which has no type.
        if (afterHandshake) {
            QCOMPARE(answer.value("type").toInt(), 7);
            QVERIFY(!answer.value("error").toString().isEmpty());
            QVERIFY(!answer.value("allowReconnect").toBool());
        } else {
            QVERIFY(!answer.value("error").toString().isEmpty());
        }
        QVERIFY(hub.waitDisconnected());

        // The service carries on.
        HubSocket next(webSocketUrl(m_ayse.token));
        // A new connection by the same user must work normally, so one bad record costs only the
        // connection that sent it.
        QVERIFY(next.waitConnected());
        QVERIFY(next.handshake());
        QVERIFY(next.call("Ping", {}, "1").contains("result"));
    }

    void keepAliveAndSilentClients()
    {
        // Runs a second service with an in-memory database, because the short keep-alive and
        // client timeout would cut off quiet connections in the other tests.
        DevService service({":memory:",
                            false,
                            {QStringLiteral("--hub-keep-alive-ms"), QStringLiteral("200"),
                             QStringLiteral("--hub-client-timeout-ms"), QStringLiteral("1000")}});
        QVERIFY(service.start());
        const QString token =
            registerAccount(service, QStringLiteral("quiet")).json().value("accessToken").toString();
        // Repeats the negotiation steps locally, since the class helpers always talk to the shared
        // m_service.
        const auto connect = [&] {
            const QString id =
                http("POST", service.url("/hubs/chat/negotiate?negotiateVersion=1"), {}, bearer(token))
                    .json()
                    .value("connectionToken")
                    .toString();
            return std::make_unique<HubSocket>(service.origin().mid(4).prepend("ws") + "/hubs/chat?id=" + id +
                                               "&access_token=" + token);
        };
        auto silent = connect();
        auto chatty = connect();
        for (HubSocket* hub : {silent.get(), chatty.get()}) {
            QVERIFY(hub->waitConnected());
            QVERIFY(hub->handshake());
        }
        // Pings are not skipped here, because the ping itself is what is being checked. At one
        // every 200 ms, the one-second wait leaves room for several.
        QCOMPARE(silent->next(1000, false), (QJsonObject{{"type", 6}}));

        // The client that pings stays; the silent one is told why and closed.
        QElapsedTimer clock;
        clock.start();
        QJsonObject closing;
        // Each round waits at most 300 ms for the silent client, so the other one sends a ping at
        // least that often and stays well inside the 1000 ms client timeout. The limit of 2500 ms
        // gives the hub ample time to close the silent one.
        while (!clock.hasExpired(2500) && closing.isEmpty()) {
            chatty->send(record({{"type", 6}}));
            const QJsonObject answer = silent->next(300);
            if (answer.value("type").toInt() == 7)
                closing = answer;
        }
        // If no close record came in time, closing is still empty and this check fails.
        QVERIFY(closing.value("error").toString().contains("timeout"));
        QVERIFY(silent->waitDisconnected());
        QVERIFY(!chatty->isDisconnected());
        QVERIFY(chatty->call("Ping", {}, "1").contains("result"));
        QCOMPARE(service.stop(), 0);
    }

private:
    // Returns the whole answer, for tests that also need the refresh token; signIn() keeps only
    // the id and the access token. Every call opens a new session.
    QJsonObject logIn(const QString& username)
    {
        return httpJson("POST", m_service->api("/auth/login"),
                        {{"identifier", username}, {"password", "nivola-demo"}})
            .json();
    }

    Account signIn(const QString& username)
    {
        const auto login = httpJson("POST", m_service->api("/auth/login"),
                                    {{"identifier", username}, {"password", "nivola-demo"}});
        return {login.json().value("user").toObject().value("id").toString(),
                login.json().value("accessToken").toString()};
    }

    // The token is issued before the account is locked, so it is genuine, and the refusal it meets
    // can only come from the lock. Each call registers a new account and leaves the shared ones
    // alone.
    QString lockedAccountToken()
    {
        const auto user = registerAccount(*m_service, QStringLiteral("locked%1").arg(++m_counter));
        const QString id = user.json().value("user").toObject().value("id").toString();
        http("POST", m_service->url("/__test/users/" + id + "/platform-lock"), "{\"locked\":true}");
        return user.json().value("accessToken").toString();
    }

    QString negotiateToken(const QString& accessToken)
    {
        // Asks for version 1, because a version 0 answer has no connectionToken. If the
        // negotiation is refused, the key is missing as well and the result is an empty string.
        return http("POST", m_service->url("/hubs/chat/negotiate?negotiateVersion=1"), {},
                    bearer(accessToken))
            .json()
            .value("connectionToken")
            .toString();
    }

    // One address serves event streams and long polling, for reading with GET and for sending with
    // POST.
    QString transportUrl(const QString& connectionToken, const QString& accessToken) const
    {
        return m_service->url("/hubs/chat?id=" + connectionToken + "&access_token=" + accessToken);
    }

    // A negotiated connection's WebSocket address; negotiates a fresh one unless given.
    QString webSocketUrl(const QString& accessToken, QString connectionToken = {})
    {
        // Every call without a token creates a new hub connection, so calling this twice gives two
        // independent addresses. To reuse a connection, as the refusal tests do, pass its token.
        if (connectionToken.isEmpty())
            connectionToken = negotiateToken(accessToken);
        return m_service->origin().mid(4).prepend("ws") + "/hubs/chat?id=" + connectionToken +
               "&access_token=" + accessToken;
    }

    // Declared before the service so that it is destroyed after it: members go in reverse order,
    // and the directory with the database file must outlast the process using it.
    QTemporaryDir m_dir;
    std::unique_ptr<DevService> m_service;
    QNetworkAccessManager m_manager;
    QString m_serverId;
    QString m_channelId;
    // Not constant over the run: the revoke-others row signs this account in again and replaces
    // the token.
    Account m_ayse;
    Account m_mert;
    Account m_outsider;
    // Shared by all tests that register accounts and raised before each use, so generated user
    // names do not repeat.
    int m_counter = 0;
};

// Provides main() with a core application only, which is enough for the event loop the sockets
// need and runs without a display. The moc file is included because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDevServiceHub)
#include "tst_devservice_hub.moc"
