/*
 * Runs the development service beside a real media server process and drives voice joins, leaves,
 * removals and departure reports through their HTTP, hub and signalling endpoints. The media
 * server starts first; its address and the shared key and secret go to the service, then two
 * accounts sign in and their ids, tokens and channels are kept for the tests. A typical test
 * connects a hub, posts an action, reads the resulting event and compares who is left in the room.
 * QtTest runs the tests in declaration order on one server state, so each leaves the shared voice
 * channel empty for the next.
 */
#include "tests/support/DevService.h"
#include "tests/support/Http.h"
#include "tests/support/HubSocket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QTest>
#include <QWebSocket>

using namespace nivola::test;

namespace {

// Both processes are given this key and secret. That lets the media server check the service's
// grants, and lets the tests sign departure reports the service accepts.
const QString kVoiceKey = QStringLiteral("voice-test-key");
const QString kVoiceSecret = QStringLiteral("voice-test-secret-0123456789");

// Filled by signIn(). The id is compared with token subjects, event user ids and participant
// lists; the token goes out as the bearer of API and hub calls.
struct Account
{
    QString id;
    QString token;
};

// Token segments use the URL alphabet without padding, so they hold no '+', '/' or '='. The single
// byte "f" becomes "Zg" instead of "Zg==".
QByteArray base64Url(const QByteArray& data)
{
    // Both flags are needed: the first swaps the alphabet, the second drops the trailing '='.
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A call of the media server, signed with `secret`.
QByteArray signedToken(const QJsonObject& claims, const QString& secret)
{
    // The signature covers the encoded text and not the JSON, so the same `input` must be both
    // hashed and sent. Serialising the claims a second time could give other bytes.
    const QByteArray input = base64Url(R"({"alg":"HS256"})") + '.' +
                             base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // hash() takes the message first and the key second. Its raw 32-byte digest is encoded as it
    // is, which gives 43 characters without padding.
    const QByteArray signature =
        QMessageAuthenticationCode::hash(input, secret.toUtf8(), QCryptographicHash::Sha256);
    return input + '.' + base64Url(signature);
}

// A departure report as the media server signs it, about `room` and `identity`.
QJsonObject reportClaims(const QString& room, const QString& identity)
{
    // The report expires 60 seconds from now. The "long lived" row of departureReports overwrites
    // `exp` to show that a late expiry is refused even with a good signature.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Room and identity are signed claims as well as fields of the posted body, so a report whose
    // token names one user and whose body names another can be told apart.
    return {{"iss", kVoiceKey}, {"sub", "nivola-sfu"}, {"aud", QJsonArray{"nivola-service"}},
            {"exp", now + 60},  {"room", room},        {"identity", identity}};
}

// Gives the header of a well-formed report. departureReports builds its header by hand instead,
// because it has to alter the claims or the secret first.
Headers mediaServerAuth(const QString& secret, const QString& room, const QString& identity)
{
    return {{"Authorization", "Bearer " + signedToken(reportClaims(room, identity), secret)}};
}

// Reads the middle segment of header.claims.signature without checking the signature; whether a
// token is accepted is asked of the media server through validate(). Text without dots has no such
// segment and gives an empty object, so later comparisons fail instead of crashing.
QJsonObject tokenClaims(const QString& token)
{
    return QJsonDocument::fromJson(
               QByteArray::fromBase64(token.section('.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding))
        .object();
}

// Keeps the order of the array, so comparing the result with a list also checks the order in which
// participants are listed.
QStringList userIds(const QJsonArray& participants)
{
    QStringList ids;
    for (const QJsonValue& p : participants)
        ids << p["userId"].toString();
    return ids;
}

// A signalling connection to the media server that records what it is told.
struct MediaSession
{
    QWebSocket socket;
    // Frames in order of arrival. open() waits for the first one and removed() looks at the last
    // one.
    QList<QByteArray> frames;
    // Set by the disconnected signal and not reset, so one MediaSession serves one connection.
    bool closed = false;

    // Connects with a grant and waits for the join response.
    bool open(const QString& voiceUrl, const QString& token)
    {
        // Connected before the socket opens, so neither the first frame nor an early close can be
        // missed.
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray& frame) { frames.append(frame); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(voiceUrl + "/rtc?protocol=15&access_token=" + token));
        // A frame or a close ends the wait, so a connection that closes early does not use up the
        // 10 seconds. The check after it turns a session that got a frame and was then closed into
        // a failure.
        return QTest::qWaitFor([this] { return !frames.isEmpty() || closed; }, 10000) && !closed;
    }
    // Waits for the end of the session by the media server: the last word is
    // leave{reason: PARTICIPANT_REMOVED, action: DISCONNECT}, then the connection closes.
    bool removed()
    {
        // Waiting for the close first makes the last frame final. open() must have returned true
        // before, because last() needs at least one recorded frame.
        return QTest::qWaitFor([this] { return closed; }, 10000) &&
               frames.last().toHex() == QByteArray("42021004");
    }
};

} // namespace

// Voice joins of server channels against the real media server: its grants are accepted there, the
// occupancy and its events follow joins, leaves and the media server's departure reports.
class TestDevServiceVoice : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests. If a check fails here, QtTest skips the test functions but still
    // calls cleanupTestCase().
    void initTestCase()
    {
        // The media server first: its address goes into the service's grants.
        m_sfu.setProgram(QStringLiteral(NIVOLA_SFU_PROGRAM));
        // Port 0 lets the system pick a free port, so runs do not collide. The port in use is then
        // known only from the line the process prints.
        m_sfu.setArguments(
            {"--port", "0", "--key", kVoiceKey, "--secret", kVoiceSecret, "--lifetime", "10m"});
        // Forwards the error output to the test's own, while standard output stays with QProcess
        // for the "listening" line.
        m_sfu.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sfu.start();
        // canReadLine() turns true only for a complete line, so readLine() below cannot return
        // half an address. qWaitFor keeps the event loop running, which QProcess needs to take in
        // the output.
        QVERIFY(QTest::qWaitFor([this] { return m_sfu.canReadLine(); }, 10000));
        const QString line = QString::fromUtf8(m_sfu.readLine()).trimmed();
        QVERIFY2(line.startsWith("listening http://"), qPrintable(line));
        m_sfuOrigin = line.mid(QStringLiteral("listening ").size());
        m_voiceUrl = QString(m_sfuOrigin).replace(0, 4, QStringLiteral("ws"));

        // Can be built only now that m_voiceUrl is known. The same URL is expected back in the
        // `url` of each grant that joinAndLeave reads.
        m_service = std::make_unique<DevService>(DevService::Options(
            ":memory:", true,
            {"--voice-url", m_voiceUrl, "--voice-key", kVoiceKey, "--voice-secret", kVoiceSecret}));
        QVERIFY(m_service->start());
        // signIn() does not report a failure itself; a refused login shows as an empty token in
        // the check after both calls.
        m_ayse = signIn("ayse");
        m_mert = signIn("mert");
        QVERIFY(!m_ayse.token.isEmpty() && !m_mert.token.isEmpty());
        // The first server in ayse's list becomes the shared one. The tests also join its voice
        // channel as mert, so both demo accounts have to be members.
        m_serverId = get("/servers", m_ayse).array().first().toObject().value("id").toString();
        for (const QJsonValue& channel : get("/servers/" + m_serverId + "/channels", m_ayse).array()) {
            // The isEmpty() test keeps the first channel of each type; without it a later channel
            // of the same type would replace it.
            if (channel["type"] == QLatin1String("voice") && m_voiceChannel.isEmpty())
                m_voiceChannel = channel["id"].toString();
            if (channel["type"] == QLatin1String("text") && m_textChannel.isEmpty())
                m_textChannel = channel["id"].toString();
        }
        // Also catches an earlier lookup that found nothing, since reading a missing JSON value
        // gives an empty string and no error.
        QVERIFY(!m_voiceChannel.isEmpty() && !m_textChannel.isEmpty());
    }

    void cleanupTestCase()
    {
        // The service goes down before the media server it talks to. reset() does nothing if
        // initTestCase stopped before creating the service.
        m_service.reset();
        m_sfu.kill();
        // kill() only asks for the end; waiting here makes sure the process is gone before its
        // QProcess is destroyed.
        m_sfu.waitForFinished();
    }

    // A join answers a grant the media server accepts, for this user and this channel's room;
    // the next joiner sees the first, and the server's members are told of both.
    void joinAndLeave()
    {
        // The hub is mert's and is subscribed before ayse joins, otherwise the "joined" event
        // could pass before anyone listens.
        HubSocket hub(*m_service, m_mert.token);
        QVERIFY(hub.start());
        QCOMPARE(hub.call("JoinServer", m_serverId), QString());

        const auto joined = post("/channels/" + m_voiceChannel + "/voice/join", m_ayse);
        QCOMPARE(joined.status, 200);
        const QJsonObject grant = joined.json();
        QCOMPARE(grant["url"].toString(), m_voiceUrl);
        // The list in the grant shows who was there before the joiner: none for ayse here, and
        // ayse alone when mert joins below.
        QCOMPARE(grant["participants"].toArray().size(), 0);
        QCOMPARE(grant["canPublishMicrophone"].toBool(), true);
        const QJsonObject claims = tokenClaims(grant["token"].toString());
        QCOMPARE(claims["sub"].toString(), m_ayse.id);
        QCOMPARE(claims["name"].toString(), QStringLiteral("Ayşe Yılmaz"));
        // The room name is the word "channel", a colon and the channel id. Departure reports must
        // name the room in the same form.
        QCOMPARE(claims.value("video").toObject().value("room").toString(), "channel:" + m_voiceChannel);
        QCOMPARE(validate(grant["token"].toString()), 200);
        // The media server refuses what it did not sign.
        QCOMPARE(validate(grant["token"].toString().chopped(2) + "AA"), 401);

        // Waits on the hub connection opened above, so the event is checked as another member
        // receives it and not as the joiner does.
        const QJsonObject event = nextEvent(hub, "VoiceStateChanged");
        QCOMPARE(event["action"].toString(), QStringLiteral("joined"));
        QCOMPARE(event["channelId"].toString(), m_voiceChannel);
        QCOMPARE(event["userId"].toString(), m_ayse.id);
        QCOMPARE(event["displayName"].toString(), QStringLiteral("Ayşe Yılmaz"));

        const auto second = post("/channels/" + m_voiceChannel + "/voice/join", m_mert);
        QCOMPARE(second.status, 200);
        QCOMPARE(userIds(second.json().value("participants").toArray()), QStringList{m_ayse.id});
        // Members are told of their own joins too: this hub and this join both belong to mert.
        QCOMPARE(nextEvent(hub, "VoiceStateChanged")["userId"].toString(), m_mert.id);
        // The comparison is ordered, so ayse, who joined first, must be listed first.
        QCOMPARE(occupants(), (QStringList{m_ayse.id, m_mert.id}));

        // Leaving twice is as good as once.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(post("/channels/" + m_voiceChannel + "/voice/leave", m_ayse).status, 204);
        const QJsonObject left = nextEvent(hub, "VoiceStateChanged");
        QCOMPARE(left["userId"].toString(), m_ayse.id);
        // Only rules out "joined", so the test does not depend on the word the service uses for a
        // leave.
        QVERIFY(left["action"].toString() != QLatin1String("joined"));
        QCOMPARE(occupants(), QStringList{m_mert.id});
        // Empties the channel again. departureReports compares the whole occupant list and would
        // fail if mert or ayse were still in it.
        QCOMPARE(post("/channels/" + m_voiceChannel + "/voice/leave", m_mert).status, 204);
        QCOMPARE(occupants(), QStringList{});
    }

    void refusals_data()
    {
        // Holds a word and not an id; refusals() turns "text" into m_textChannel and any other
        // word into an id that matches no channel.
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("text channel") << "text" << 400 << "voice.channel_type_invalid";
        QTest::newRow("unknown channel") << "unknown" << 404 << "voice.channel_not_found";
    }
    void refusals()
    {
        QFETCH(QString, channel);
        QFETCH(int, status);
        QFETCH(QString, code);
        const QString id =
            channel == QLatin1String("text") ? m_textChannel : QStringLiteral("no-such-channel");
        // Asked as ayse, a member of the server, so the refusal is about the channel and not about
        // access to the server.
        const auto refused = post("/channels/" + id + "/voice/join", m_ayse);
        QCOMPARE(refused.status, status);
        QCOMPARE(refused.json()["code"].toString(), code);
    }

    // The media server reports a participant that vanished; only its own signed reports count.
    // A user's own grant is signed with the same key: it must not pass for a report.
    void departureReports_data()
    {
        // The word selects how departureReports() builds the Authorization header. An empty word
        // sends no header at all.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("signed by the media server") << "report" << 204;
        QTest::newRow("signed with another secret") << "other secret" << 401;
        QTest::newRow("unsigned") << "" << 401;
        QTest::newRow("a user's grant") << "grant" << 401;
        QTest::newRow("about someone else") << "other identity" << 401;
        QTest::newRow("long lived") << "long lived" << 401;
    }
    void departureReports()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        // Each row starts with a fresh join, so mert is the sole occupant and the effect of the
        // report can be read from the list alone.
        const auto joined = post("/channels/" + m_voiceChannel + "/voice/join", m_mert);
        QCOMPARE(joined.status, 200);
        QCOMPARE(occupants(), QStringList{m_mert.id});
        const QString room = "channel:" + m_voiceChannel;
        // Changes only the signed identity. The body posted below still names mert, so "other
        // identity" is a well-signed report whose token and body disagree.
        QJsonObject claims = reportClaims(room, kind == "other identity" ? m_ayse.id : m_mert.id);
        // Six hours is 21600 seconds ahead, against the usual 60. The signature is made after this
        // change and is therefore correct; only the lifetime is wrong.
        if (kind == "long lived")
            claims["exp"] = QDateTime::currentSecsSinceEpoch() + 6 * 3600;
        // Stays empty for the "unsigned" row, as neither branch below fills it.
        Headers auth;
        if (kind == "grant")
            auth = bearer(joined.json().value("token").toString());
        else if (!kind.isEmpty())
            auth = {
                {"Authorization",
                 "Bearer " + signedToken(claims, kind == "other secret" ? "not-the-secret" : kVoiceSecret)}};
        // Uses url() and not api(), because this endpoint lies outside the paths that user calls
        // take.
        const auto reported = httpJson("POST", m_service->url("/internal/voice/participant-left"),
                                       {{"room", room}, {"identity", m_mert.id}}, auth);
        QCOMPARE(reported.status, status);
        // The status and the room must agree: 204 empties the channel, while a refused report
        // leaves mert in it.
        QCOMPARE(occupants(), status == 204 ? QStringList{} : QStringList{m_mert.id});
        // Cleans up for the next row. It answers 204 in the accepted row as well, where the report
        // has already taken mert out.
        QCOMPARE(post("/channels/" + m_voiceChannel + "/voice/leave", m_mert).status, 204);
    }

    // A conversation call: the grant carries voice only, the members are told of joins, leaves and
    // rings, and outsiders learn nothing.
    void conversationCall()
    {
        QString groupId;
        // All of ayse's conversations have to be collected before mert's are searched, since
        // "foreign" means missing from this list.
        QStringList ayseConversations;
        for (const QJsonValue& c : get("/conversations", m_ayse).array()) {
            ayseConversations << c["id"].toString();
            // Compared as JSON values, so a conversation whose name is null or absent simply does
            // not match.
            if (c["name"] == QJsonValue(QStringLiteral("Hafta Sonu Planı")))
                groupId = c["id"].toString();
        }
        QString foreignId; // mert's conversation that ayse is not in
        for (const QJsonValue& c : get("/conversations", m_mert).array()) {
            if (!ayseConversations.contains(c["id"].toString()))
                foreignId = c["id"].toString();
        }
        QVERIFY(!groupId.isEmpty() && !foreignId.isEmpty());
        // There is no JoinServer call here: conversation events are expected to reach mert as a
        // member of the conversation, without joining a server.
        HubSocket hub(*m_service, m_mert.token);
        QVERIFY(hub.start());
        const QString call = "/conversations/" + groupId + "/voice";

        const auto joined = post(call + "/join", m_ayse);
        QCOMPARE(joined.status, 200);
        const QJsonObject grant = joined.json();
        // The default is true on purpose: if the field were missing, the comparison with false
        // would fail instead of passing unnoticed.
        QCOMPARE(grant.value("canShareScreen").toBool(true), false);
        const QJsonObject claims = tokenClaims(grant.value("token").toString());
        const QJsonObject video = claims.value("video").toObject();
        QCOMPARE(video.value("room").toString(), "conversation:" + groupId);
        // Compares the whole array, so any source beside the microphone would fail the test.
        QCOMPARE(video.value("canPublishSources").toArray(), QJsonArray{"microphone"});
        QCOMPARE(validate(grant.value("token").toString()), 200);
        const QJsonObject event = nextEvent(hub, "ConversationVoiceStateChanged");
        QCOMPARE(event.value("action").toString(), QStringLiteral("joined"));
        QCOMPARE(event.value("conversationId").toString(), groupId);
        QCOMPARE(event.value("userId").toString(), m_ayse.id);
        // mert has not joined the call; being a member of the conversation is enough to read its
        // participants.
        QCOMPARE(userIds(get(call + "/participants", m_mert).array()), QStringList{m_ayse.id});

        QCOMPARE(post(call + "/ping", m_ayse).status, 204);
        const QJsonObject ring = nextEvent(hub, "ConversationVoicePingReceived");
        QCOMPARE(ring.value("conversationId").toString(), groupId);
        // The ring names the caller, ayse, and not the member who receives it.
        QCOMPARE(ring.value("actorUserId").toString(), m_ayse.id);
        QCOMPARE(ring.value("conversationName").toString(), QStringLiteral("Hafta Sonu Planı"));

        // Outsiders: no grant, no list, no ring.
        for (const QString& action : {QStringLiteral("/join"), QStringLiteral("/ping")}) {
            const auto refused = post("/conversations/" + foreignId + "/voice" + action, m_ayse);
            QCOMPARE(refused.status, 404);
            QCOMPARE(refused.json().value("code").toString(), QStringLiteral("voice.conversation_not_found"));
        }
        // Calls http() directly because get() gives only the document, and here the status is what
        // counts.
        QCOMPARE(http("GET", m_service->api("/conversations/" + foreignId + "/voice/participants"), {},
                      bearer(m_ayse.token))
                     .status,
                 404);

        // The media server reports ayse gone from the call.
        const auto reported = httpJson("POST", m_service->url("/internal/voice/participant-left"),
                                       {{"room", "conversation:" + groupId}, {"identity", m_ayse.id}},
                                       mediaServerAuth(kVoiceSecret, "conversation:" + groupId, m_ayse.id));
        QCOMPARE(reported.status, 204);
        const QJsonObject left = nextEvent(hub, "ConversationVoiceStateChanged");
        QCOMPARE(left.value("userId").toString(), m_ayse.id);
        QVERIFY(left.value("action").toString() != QLatin1String("joined"));
        QCOMPARE(get(call + "/participants", m_mert).array(), QJsonArray{});
        // Leaving a call that the report has already ended still answers 204.
        QCOMPARE(post(call + "/leave", m_ayse).status, 204);
    }

    // End to end: a participant whose connection to the media server drops without a leave is
    // reported by the media server, and the service takes them out of the channel.
    void vanishedParticipantReported()
    {
        // A media server of its own that knows where the service is (the first one had to start
        // before the service); the grants are good for it, as it shares key and secret.
        QProcess sfu;
        sfu.setProgram(QStringLiteral(NIVOLA_SFU_PROGRAM));
        // Takes the same key and secret as the first media server, so a grant from the service
        // passes here too. The service URL tells this process where to send its report, and the
        // 200 ms timeout keeps the wait for it short.
        sfu.setArguments({"--port", "0", "--key", kVoiceKey, "--secret", kVoiceSecret, "--lifetime", "5m",
                          "--departure-timeout", "200ms", "--service-url", m_service->origin()});
        sfu.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sfu.start();
        QVERIFY(QTest::qWaitFor([&] { return sfu.canReadLine(); }, 10000));
        const QString origin =
            QString::fromUtf8(sfu.readLine()).trimmed().mid(QStringLiteral("listening ").size());

        // mert watches from before the join, so the hub delivers both the join and the later
        // departure of ayse in order.
        HubSocket hub(*m_service, m_mert.token);
        QVERIFY(hub.start());
        QCOMPARE(hub.call("JoinServer", m_serverId), QString());
        const auto joined = post("/channels/" + m_voiceChannel + "/voice/join", m_ayse);
        QCOMPARE(joined.status, 200);
        QCOMPARE(nextEvent(hub, "VoiceStateChanged").value("action").toString(), QStringLiteral("joined"));

        QWebSocket signal;
        bool joinResponse = false;
        // The first frame shows that the media server has taken the participant in. Dropping the
        // connection earlier would leave it with nobody to report.
        connect(&signal, &QWebSocket::binaryMessageReceived, this, [&] { joinResponse = true; });
        // The grant's own `url` names the first media server, so only its token is used, against
        // the address the second one printed.
        signal.open(QUrl(QString(origin).replace(0, 4, QStringLiteral("ws")) +
                         "/rtc?protocol=15&access_token=" + joined.json().value("token").toString()));
        QVERIFY(QTest::qWaitFor([&] { return joinResponse; }, 10000));
        // Gone without a leave, as when the client crashes.
        signal.abort();

        const QJsonObject left = nextEvent(hub, "VoiceStateChanged");
        QCOMPARE(left.value("userId").toString(), m_ayse.id);
        QVERIFY(left.value("action").toString() != QLatin1String("joined"));
        // Checks the service's own list as well as the event, and leaves the channel empty for
        // later tests.
        QCOMPARE(occupants(), QStringList{});
        // Reached only when all checks pass. A failing one returns early, and the QProcess
        // destructor then ends the process.
        sfu.kill();
        sfu.waitForFinished();
    }

    // Whoever the service takes out of a room is taken out of the media server too: their live
    // session ends with the removal's reason and their grant no longer joins, while a grant asked
    // for afterwards does.
    void removalEndsMediaSession_data()
    {
        // "leave" and "delete channel" are matched by name below; the remaining row falls into the
        // last branch, which adds the deny rule.
        QTest::addColumn<QString>("removal");
        QTest::newRow("leaves through the API") << "leave";
        QTest::newRow("channel deleted") << "delete channel";
        QTest::newRow("loses Connect") << "deny connect";
    }
    void removalEndsMediaSession()
    {
        QFETCH(QString, removal);
        // The hub is ayse's because mert is the one removed, and the watcher has to keep access to
        // the channel in each row.
        HubSocket hub(*m_service, m_ayse.token);
        QVERIFY(hub.start());
        QCOMPARE(hub.call("JoinServer", m_serverId), QString());
        // Each row gets its own channel, since deleting it or denying Connect in it makes it
        // useless to mert afterwards. m_voiceChannel stays untouched for the last test.
        const auto created = httpJson("POST", m_service->api("/servers/" + m_serverId + "/channels"),
                                      {{"name", "oda"}, {"type", "voice"}, {"categoryId", QJsonValue::Null}},
                                      bearer(m_ayse.token));
        QCOMPARE(created.status, 200);
        const QString channel = created.json().value("id").toString();
        const auto joined = post("/channels/" + channel + "/voice/join", m_mert);
        QCOMPARE(joined.status, 200);
        QCOMPARE(nextEvent(hub, "VoiceStateChanged").value("action").toString(), QStringLiteral("joined"));
        // Kept so that the very same token can be tried again after the removal.
        const QString token = joined.json().value("token").toString();

        MediaSession session;
        // The session must be live before the removal, otherwise removed() would have nothing to
        // see ended.
        QVERIFY(session.open(m_voiceUrl, token));

        if (removal == QLatin1String("leave")) {
            QCOMPARE(post("/channels/" + channel + "/voice/leave", m_mert).status, 204);
        } else if (removal == QLatin1String("delete channel")) {
            QCOMPARE(http("DELETE", m_service->api("/servers/" + m_serverId + "/channels/" + channel), {},
                          bearer(m_ayse.token))
                         .status,
                     204);
        } else {
            // The rule denies Connect to mert alone and in this channel alone, so the shared voice
            // channel stays open to both accounts.
            const QJsonObject rule{{"serverId", m_serverId},
                                   {"channelId", channel},
                                   {"targetType", "Member"},
                                   {"targetUserId", m_mert.id},
                                   {"deny", QJsonArray{"Connect"}}};
            QCOMPARE(httpJson("POST", m_service->url("/__test/overrides"), rule).status, 200);
        }
        // The service's event is checked first, then the end of the media session: one action has
        // to show on both sides.
        const QJsonObject left = nextEvent(hub, "VoiceStateChanged");
        QCOMPARE(left.value("channelId").toString(), channel);
        QCOMPARE(left.value("userId").toString(), m_mert.id);
        QVERIFY(left.value("action").toString() != QLatin1String("joined"));

        QVERIFY(session.removed());
        // The token opened a session a moment ago, so this 401 comes from the removal and not from
        // a bad signature.
        QCOMPARE(validate(token), 401);
        // Only this row can join again; in the others the channel is gone or closed to mert. It
        // shows that a removal ends the old grant and not the user's right to ask for a new one.
        if (removal == QLatin1String("leave")) {
            const auto again = post("/channels/" + channel + "/voice/join", m_mert);
            QCOMPARE(again.status, 200);
            QCOMPARE(validate(again.json().value("token").toString()), 200);
            QCOMPARE(post("/channels/" + channel + "/voice/leave", m_mert).status, 204);
        }
    }

    // Who can no longer be in a channel leaves its room: a deleted channel empties it, and a member
    // who leaves the server leaves its voice, at the media server too. Last: mert is no longer in
    // the demo server after it.
    void communityChangesEndVoice()
    {
        // ayse listens, since mert loses the server, and with it this server's events, during the
        // test.
        HubSocket hub(*m_service, m_ayse.token);
        QVERIFY(hub.start());
        QCOMPARE(hub.call("JoinServer", m_serverId), QString());

        const auto created = httpJson(
            "POST", m_service->api("/servers/" + m_serverId + "/channels"),
            {{"name", "gecici"}, {"type", "voice"}, {"categoryId", QJsonValue::Null}}, bearer(m_ayse.token));
        QCOMPARE(created.status, 200);
        const QString temporary = created.json().value("id").toString();
        // This part checks the service's side only, without a media session;
        // removalEndsMediaSession covers a deleted channel at the media server.
        QCOMPARE(post("/channels/" + temporary + "/voice/join", m_mert).status, 200);
        QCOMPARE(nextEvent(hub, "VoiceStateChanged").value("channelId").toString(), temporary);
        QCOMPARE(http("DELETE", m_service->api("/servers/" + m_serverId + "/channels/" + temporary), {},
                      bearer(m_ayse.token))
                     .status,
                 204);
        const QJsonObject dropped = nextEvent(hub, "VoiceStateChanged");
        QCOMPARE(dropped.value("channelId").toString(), temporary);
        QCOMPARE(dropped.value("userId").toString(), m_mert.id);
        QVERIFY(dropped.value("action").toString() != QLatin1String("joined"));

        const auto joined = post("/channels/" + m_voiceChannel + "/voice/join", m_mert);
        QCOMPARE(joined.status, 200);
        QCOMPARE(nextEvent(hub, "VoiceStateChanged").value("action").toString(), QStringLiteral("joined"));
        MediaSession session;
        // Opened before the membership ends, so that the removal has a live session to close.
        QVERIFY(session.open(m_voiceUrl, joined.json().value("token").toString()));
        // Sent with mert's own token: the member leaves and is not thrown out by ayse.
        QCOMPARE(
            http("DELETE", m_service->api("/servers/" + m_serverId + "/membership"), {}, bearer(m_mert.token))
                .status,
            204);
        const QJsonObject left = nextEvent(hub, "VoiceStateChanged");
        QCOMPARE(left.value("channelId").toString(), m_voiceChannel);
        QCOMPARE(left.value("userId").toString(), m_mert.id);
        // occupants() asks as ayse, who is still a member, so the list can be read after mert has
        // gone.
        QCOMPARE(occupants(), QStringList{});
        QVERIFY(session.removed());
        QCOMPARE(validate(joined.json().value("token").toString()), 401);
    }

private:
    // Reads id and token straight from the answer. Fields missing from it become empty strings,
    // which initTestCase() checks for.
    Account signIn(const QString& username)
    {
        const auto login = httpJson("POST", m_service->api("/auth/login"),
                                    {{"identifier", username}, {"password", "nivola-demo"}});
        const QJsonObject answer = login.json();
        return {answer.value("user").toObject().value("id").toString(),
                answer.value("accessToken").toString()};
    }
    // Drops the status, so it suits calls that are expected to succeed. Tests of a refusal use
    // http() or post() and look at the status.
    QJsonDocument get(const QString& path, const Account& account)
    {
        return http("GET", m_service->api(path), {}, bearer(account.token)).document();
    }
    HttpResult post(const QString& path, const Account& account)
    {
        return http("POST", m_service->api(path), {}, bearer(account.token));
    }
    // Asks the first media server and not the service, so a 200 means that the grant holds where
    // it will be used. The token needs no escaping in the query, as it consists of URL-alphabet
    // characters and dots.
    int validate(const QString& token)
    {
        return http("GET", m_sfuOrigin + "/rtc/validate?access_token=" + token).status;
    }
    // Reads the shared voice channel as ayse sees it, who therefore has to stay in the server. A
    // channel that is not listed and one listed without participants both give an empty list.
    QStringList occupants()
    {
        for (const QJsonValue& channel : get("/servers/" + m_serverId + "/voice-state", m_ayse).array()) {
            if (channel["channelId"] == m_voiceChannel)
                return userIds(channel["participants"].toArray());
        }
        return {};
    }
    // Skips records with another target and drops them for good, so events have to be asked for in
    // their order of arrival. An empty record from the hub ends the search with an empty object,
    // and the caller's comparison then fails.
    static QJsonObject nextEvent(HubSocket& hub, const QString& target)
    {
        for (QJsonObject record = hub.next(); !record.isEmpty(); record = hub.next()) {
            // The payload is the first argument of the hub message; the others are ignored.
            if (record["target"].toString() == target)
                return record.value("arguments").toArray().first().toObject();
        }
        return {};
    }

    // Declared before m_service and therefore destroyed after it, the same order as in
    // cleanupTestCase().
    QProcess m_sfu;
    QString m_sfuOrigin;
    QString m_voiceUrl;
    // A pointer, because the service's options need the address that the media server prints only
    // at run time.
    std::unique_ptr<DevService> m_service;
    Account m_ayse;
    Account m_mert;
    QString m_serverId;
    QString m_voiceChannel;
    QString m_textChannel;
};

// Needs no display: it creates a QCoreApplication, whose event loop the sockets and processes rely
// on. The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDevServiceVoice)
#include "tst_devservice_voice.moc"
