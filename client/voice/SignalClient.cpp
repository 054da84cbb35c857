/*
 * Holds one signalling connection at a time, turning requests into binary frames and incoming
 * frames into signals. open starts an attempt, and the first readable frame decides whether it
 * becomes Open or fails; from then on pings and a silence timer watch over it. Failures go through
 * fail, which cleans up before it reports, so the owner can call open again from its handler.
 * reset is the common way out for open, leave, abort, fail and the destructor, and it raises
 * m_attempt so that late answers to an earlier attempt are ignored.
 */
#include "client/voice/SignalClient.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QUrlQuery>

namespace nivola::voice {

namespace {

// What the server tells us to do when it answers a join with a leave.
QString leaveText(int reason)
{
    switch (reason) {
    case livekit::DUPLICATE_IDENTITY:
        return QStringLiteral("Joined from another place");
    case livekit::PARTICIPANT_REMOVED:
        return QStringLiteral("Removed from the room");
    case livekit::ROOM_DELETED:
    case livekit::ROOM_CLOSED:
        return QStringLiteral("The room has closed");
    case livekit::STATE_MISMATCH:
        return QStringLiteral("The session is no longer known to the server");
    default:
        return QStringLiteral("The server refused the join");
    }
}

} // namespace

SignalClient::SignalClient(QObject* parent) : QObject(parent)
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kConnectTimeoutMs);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        fail(Failure::TimedOut, 0, QStringLiteral("The voice server did not answer in time"));
    });
    // This timer repeats, unlike the other two, and stays idle until a join answer supplies its
    // interval.
    connect(&m_pingTimer, &QTimer::timeout, this, &SignalClient::sendPing);
    m_pingTimeout.setSingleShot(true);
    connect(&m_pingTimeout, &QTimer::timeout, this,
            [this] { fail(Failure::Lost, 0, QStringLiteral("The voice server fell silent")); });
}

SignalClient::~SignalClient()
{
    // Detaches the socket first, so that closing it cannot call back into an object being
    // destroyed.
    reset();
}

QUrl SignalClient::rtcUrl(const QUrl& serverUrl, const QString& token, bool resume,
                          const QString& participantSid, int reconnectReason)
{
    QUrl url = serverUrl;
    if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    else if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    QString path = url.path();
    // The endpoint is appended to whatever path the server address has: "/voice" and "/voice/"
    // both give "/voice/rtc", and an empty path gives "/rtc".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("rtc"));

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("access_token"), token);
    if (resume) {
        query.addQueryItem(QStringLiteral("reconnect"), QStringLiteral("1"));
        query.addQueryItem(QStringLiteral("sid"), participantSid);
    }
    query.addQueryItem(QStringLiteral("auto_subscribe"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("sdk"), QStringLiteral("cpp"));
    query.addQueryItem(QStringLiteral("version"), QStringLiteral("0.1.0"));
    query.addQueryItem(QStringLiteral("protocol"), QString::number(kProtocol));
    if (resume)
        query.addQueryItem(QStringLiteral("reconnect_reason"), QString::number(reconnectReason));
    // A JWT is base64url and dots only; percent-encode the rest so nothing is read as a separator.
    url.setQuery(query.toString(QUrl::FullyEncoded));
    return url;
}

void SignalClient::open(const QUrl& serverUrl, const QString& token, const QString& participantSid,
                        int reconnectReason)
{
    // Ends any earlier attempt without a report, so open may be called in any state.
    reset();
    // The sid alone chooses between a resume and a fresh join, and onBinary later accepts only the
    // answer that fits this choice.
    m_resume = !participantSid.isEmpty();
    m_url = rtcUrl(serverUrl, token, m_resume, participantSid, reconnectReason);
    m_first = true;
    m_validating = false;
    m_state = State::Connecting;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, &SignalClient::onBinary);
    connect(m_socket, &QWebSocket::disconnected, this, &SignalClient::onDisconnected);
    // A refused upgrade reports an error and may never report a disconnection.
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                if (m_state == State::Connecting)
                    validateRefusal();
            });
    connect(m_socket, &QWebSocket::pong, this, [this](quint64, const QByteArray&) { armPingTimeout(); });
    m_connectTimer.start();
    m_socket->open(m_url);
}

bool SignalClient::send(const livekit::SignalRequest& request)
{
    // Open is reached with the first accepted answer, not with the socket's connection, so
    // requests made earlier are dropped rather than queued.
    if (m_state != State::Open || !m_socket)
        return false;
    const std::string bytes = request.SerializeAsString();
    m_socket->sendBinaryMessage(QByteArray(bytes.data(), qsizetype(bytes.size())));
    return true;
}

void SignalClient::leave()
{
    if (m_state == State::Open) {
        livekit::SignalRequest request;
        request.mutable_leave()->set_reason(livekit::CLIENT_INITIATED);
        send(request);
        // Pushes the goodbye out before reset closes the socket.
        m_socket->flush();
    }
    reset();
}

void SignalClient::abort()
{
    reset();
}

void SignalClient::reset()
{
    m_connectTimer.stop();
    m_pingTimer.stop();
    m_pingTimeout.stop();
    ++m_attempt;
    if (QNetworkReply* validation = m_validation.data()) {
        // The pointer is cleared and the handler detached before abort, because aborting a reply
        // makes it emit finished at once.
        m_validation = nullptr;
        validation->disconnect(this);
        validation->abort();
        validation->deleteLater();
    }
    if (m_socket) {
        QWebSocket* socket = m_socket;
        m_socket = nullptr;
        // Detached before close, or our own closing would reach onDisconnected and look like a
        // loss. Deletion is deferred because reset can run inside a handler of this very socket,
        // as when onBinary calls fail.
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    // A client that was never opened stays Idle; otherwise it ends up Closed.
    m_state = m_state == State::Idle ? State::Idle : State::Closed;
}

void SignalClient::onBinary(const QByteArray& frame)
{
    livekit::SignalResponse response;
    if (!response.ParseFromArray(frame.constData(), int(frame.size())))
        return; // a frame we cannot read is skipped, as fields we do not know are
    // Each readable frame counts as a sign of life, not just pongs. Before the connection is Open
    // this call does nothing.
    armPingTimeout();

    if (m_first) {
        m_first = false;
        m_connectTimer.stop();
        // Checked ahead of the expected answers, for a leave can come in reply to a join and to a
        // resume alike.
        if (response.has_leave()) {
            const int reason = response.leave().reason();
            fail(Failure::Refused, 0, leaveText(reason), reason);
            return;
        }
        if (!m_resume && response.has_join()) {
            // Must be Open before joined is emitted, since the room sends its track request from
            // that very slot and send would drop it otherwise.
            m_state = State::Open;
            const auto& join = response.join();
            // The server counts in seconds and the timers in milliseconds: 20 becomes 20000, while
            // zero or less falls back to 15000.
            m_pingTimeoutMs = join.ping_timeout() > 0 ? join.ping_timeout() * 1000 : 15000;
            if (join.ping_interval() > 0) {
                m_pingTimer.setInterval(join.ping_interval() * 1000);
                m_pingTimer.start();
            }
            armPingTimeout();
            Q_EMIT joined(join);
            return;
        }
        if (m_resume && response.has_reconnect()) {
            m_state = State::Open;
            // This branch reads no ping values, so the interval and time-out of the earlier join
            // stay in force. An interval of 0 means no join has set one, and no pings are sent.
            if (m_pingTimer.interval() > 0)
                m_pingTimer.start();
            armPingTimeout();
            Q_EMIT resumed(response.reconnect());
            return;
        }
        fail(Failure::BadFirst, 0, QStringLiteral("The voice server answered something unexpected"));
        return;
    }

    if (response.has_pong_resp()) {
        // The server hands back the timestamp of our ping, so both times come from our own clock:
        // sent at 1000 and answered at 1045 gives 45 ms.
        m_rttMs = int(QDateTime::currentMSecsSinceEpoch() - response.pong_resp().last_ping_timestamp());
        return;
    }
    if (response.has_pong())
        return;
    Q_EMIT message(response);
}

void SignalClient::onDisconnected()
{
    if (m_state == State::Open) {
        fail(Failure::Lost, 0, QStringLiteral("The connection to the voice server was lost"));
        return;
    }
    if (m_state == State::Connecting)
        validateRefusal();
}

// A failed upgrade tells us little, so ask the server the same question on its validate address,
// which answers with the status and the reason in plain text.
void SignalClient::validateRefusal()
{
    // One broken upgrade can raise both an error and a disconnection, and the question should be
    // asked once per attempt.
    if (m_validating)
        return;
    m_validating = true;
    QUrl validate = m_url;
    validate.setScheme(validate.scheme() == QLatin1String("wss") ? QStringLiteral("https")
                                                                 : QStringLiteral("http"));
    // The query is kept, so the server judges the same token and parameters: "/rtc" becomes
    // "/rtc/validate".
    validate.setPath(validate.path() + QStringLiteral("/validate"));
    QNetworkRequest request(validate);
    request.setTransferTimeout(5000);
    QNetworkReply* reply = m_network.get(request);
    m_validation = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, attempt = m_attempt] {
        reply->deleteLater();
        if (m_validation == reply)
            m_validation = nullptr;
        // The attempt may have ended, or another begun, since the question was asked; its answer
        // must not fail the newer one.
        if (attempt != m_attempt || m_state != State::Connecting)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A missing status attribute converts to 0, meaning that no HTTP answer came back at all.
        if (status == 0) {
            fail(Failure::Unreachable, 0, QStringLiteral("The voice server cannot be reached"));
            return;
        }
        const QString body = QString::fromUtf8(reply->readAll()).trimmed();
        fail(Failure::Refused, status,
             body.isEmpty() ? QStringLiteral("The voice server refused the join") : body);
    });
}

void SignalClient::fail(Failure failure, int status, const QString& text, int leaveReason)
{
    // After the first report the state is Closed, so further errors of the same attempt stop here
    // and the owner hears of one failure.
    if (m_state != State::Connecting && m_state != State::Open)
        return;
    // Comes before the signal, because a slot may call open and a reset afterwards would tear down
    // the new attempt.
    reset();
    Q_EMIT failed(failure, status, text, leaveReason);
}

void SignalClient::sendPing()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    livekit::SignalRequest ping;
    ping.mutable_ping_req()->set_timestamp(now);
    // The round trip is -1 until the first pong and is sent as 0 until then.
    ping.mutable_ping_req()->set_rtt(std::max(m_rttMs, 0));
    send(ping);
}

void SignalClient::armPingTimeout()
{
    if (m_state == State::Open)
        m_pingTimeout.start(m_pingTimeoutMs);
}

} // namespace nivola::voice
