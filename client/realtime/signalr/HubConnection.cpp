/*
 * Runs a SignalR client connection from negotiation through transport opening and handshake to
 * message dispatch, keep-alive and reconnection. Both start() and reconnect() go through
 * connectOnce(); incoming bytes then pass through the record splitter to the registered handlers
 * or to waiting invocations. The coroutines share one run number, m_run: stopping or finally
 * closing raises it, so a coroutine that resumes with an older number leaves the state alone.
 * After each wait they must also check that the connection still exists before touching a member.
 */
#include "HubConnection.h"

#include "HttpStatus.h"
#include "HubClock.h"
#include "Latch.h"

#include "client/core/api/ReplyFinished.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QUrlQuery>
#include <qcoro/qcoronetworkreply.h>

namespace nivola::signalr {

Q_LOGGING_CATEGORY(lcSignalR, "signalr", QtWarningMsg)

namespace {

constexpr int kMaxRedirects = 100;

const QString kNotConnected =
    QStringLiteral("Cannot send data if the connection is not in the 'Connected' State.");
const QString kCanceled =
    QStringLiteral("Invocation canceled due to the underlying connection being closed.");
const QString kStopped = QStringLiteral("The connection was stopped before it was established.");

// A trailing slash is dropped before the suffix is added, so "/hub" and "/hub/" both become
// "/hub/negotiate".
QUrl withPath(QUrl url, const QString& suffix)
{
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + suffix);
    return url;
}

// An item with the same key is replaced, so an address that already carries one does not end up
// with two.
QUrl withQueryItem(QUrl url, const QString& key, const QString& value)
{
    QUrlQuery query(url);
    query.removeAllQueryItems(key);
    query.addQueryItem(key, value);
    url.setQuery(query);
    return url;
}

// Names unknown to this client give no value, which lets negotiate() skip them instead of failing.
std::optional<TransportKind> transportKind(const QString& name)
{
    for (const TransportKind kind :
         {TransportKind::WebSockets, TransportKind::ServerSentEvents, TransportKind::LongPolling}) {
        if (transportName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

} // namespace

// Owned jointly by the pending map and the frame of the waiting invoke(), so it outlives its
// removal from the map. The result must be filled in before the latch is released, since the
// caller reads it on waking.
struct HubConnection::PendingInvocation
{
    Latch done;
    InvocationResult result;
};

HubConnection::HubConnection(HubConnectionOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_splitter(m_options.maxRecordBytes)
{
    m_clock = m_options.clock;
    // A clock given in the options is not owned and has to outlive the connection; without one the
    // connection makes its own.
    if (!m_clock) {
        m_ownClock = std::make_unique<SystemHubClock>();
        m_clock = m_ownClock.get();
    }
}

HubConnection::~HubConnection()
{
    ++m_run;
    // The handshake and the reconnection waiting on this connection resume later, through the
    // event loop, find it gone and end; left waiting, their frames would never be freed.
    if (m_handshake)
        m_handshake->release();
    if (m_reconnectDelay)
        m_reconnectDelay->release();
    // Waiting callers resume later, through the event loop, with the invocation cancelled; left
    // waiting, their frames would never be freed.
    failPendingInvocations(kCanceled);
    if (m_transport) {
        // Cut off first, so that the end reported by stop() does not call back into an object
        // being destroyed.
        m_transport->disconnect(this);
        m_transport->stop();
    }
}

std::optional<TransportKind> HubConnection::transport() const
{
    if (m_state != HubConnectionState::Connected || !m_transport)
        return std::nullopt;
    return m_transport->kind();
}

void HubConnection::setState(HubConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

// Completes with no value on success and with an error text otherwise. If stop() ran meanwhile,
// the state already belongs to it or to a newer start, so this one just returns its error without
// changing anything.
QCoro::Task<std::optional<QString>> HubConnection::start()
{
    if (m_state != HubConnectionState::Disconnected)
        co_return QStringLiteral("Cannot start a connection that is not in the 'Disconnected' state.");
    const quint64 run = ++m_run;
    setState(HubConnectionState::Connecting);
    QPointer<HubConnection> self(this);
    std::optional<QString> error = co_await connectOnce(run);
    if (!self || run != m_run)
        co_return error.value_or(kStopped);
    if (error) {
        setState(HubConnectionState::Disconnected);
        co_return error;
    }
    setState(HubConnectionState::Connected);
    co_return std::nullopt;
}

void HubConnection::stop()
{
    // Kept because the state changes below, and the last step depends on whether the connection
    // was still being started.
    const HubConnectionState state = m_state;
    if (state == HubConnectionState::Disconnected || state == HubConnectionState::Disconnecting)
        return;
    // Raised before anything is woken, so each coroutine released below finds its run outdated and
    // does not go on connecting.
    ++m_run;
    setState(HubConnectionState::Disconnecting);
    failPendingInvocations(kCanceled);
    // Ends a negotiation or a transport opening under way, so that the start waiting for it
    // returns.
    if (m_negotiation)
        m_negotiation->abort();
    if (m_opening)
        m_opening->stop();
    if (m_reconnectDelay)
        m_reconnectDelay->release();
    if (m_handshake) {
        // Set before the release, because handshake() decides between success and failure by this
        // value when it resumes.
        m_handshakeError = kStopped;
        m_handshake->release();
    }
    releaseTransport();
    setState(HubConnectionState::Disconnected);
    // A start that is cut short reports through its own result; a live or reconnecting
    // connection reports its end.
    if (state != HubConnectionState::Connecting)
        emit closed({});
}

// Tries the offered transports in turn, one per pass, with a new token and a new negotiation each
// time. If the hub offers two, passes 0 and 1 try them; pass 2 negotiates again, finds no third
// and returns both collected failures.
QCoro::Task<std::optional<QString>> HubConnection::connectOnce(quint64 run)
{
    QPointer<HubConnection> self(this);
    QStringList failures;
    for (int attempt = 0;; ++attempt) {
        QString token;
        if (m_options.accessTokenFactory) {
            token = co_await m_options.accessTokenFactory();
            if (!self || run != m_run)
                co_return kStopped;
        }
        auto negotiated = co_await negotiate(m_options.url, token);
        if (!self || run != m_run)
            co_return kStopped;
        if (auto* error = std::get_if<QString>(&negotiated))
            co_return QStringLiteral("Failed to complete negotiation with the server: ") + *error;
        Negotiation negotiation = std::get<Negotiation>(std::move(negotiated));
        // Each connection token is good for one connection, so a failed transport means a
        // fresh negotiation before the next one.
        if (attempt >= negotiation.transports.size()) {
            co_return QStringLiteral(
                "Unable to connect to the server with any of the available transports. ") +
                failures.join(QLatin1Char(' '));
        }
        const TransportKind kind = negotiation.transports.at(attempt);
        const std::optional<QString> failed = co_await openTransport(kind, negotiation, run);
        if (!self || run != m_run)
            co_return kStopped;
        if (failed) {
            qCWarning(lcSignalR) << "transport" << transportName(kind) << "failed:" << *failed;
            failures.append(transportName(kind) + QStringLiteral(" failed: ") + *failed);
            continue;
        }
        m_connectionId = negotiation.connectionId;
        // Once a transport has opened, a failed handshake ends the whole attempt; the remaining
        // transports are not tried.
        co_return co_await handshake();
    }
}

// Takes its arguments by value because the coroutine outlives the call expression that supplied
// them. Answers either a filled Negotiation or an error text, and follows redirects given in the
// answer's body by asking again at the new address.
QCoro::Task<std::variant<HubConnection::Negotiation, QString>> HubConnection::negotiate(QUrl url,
                                                                                        QString token)
{
    QPointer<HubConnection> self(this);
    // The first request counts as redirect 0, so with a limit of 100 at most 101 requests are
    // sent.
    for (int redirect = 0; redirect <= kMaxRedirects; ++redirect) {
        QNetworkRequest request(withQueryItem(withPath(url, QStringLiteral("/negotiate")),
                                              QStringLiteral("negotiateVersion"), QStringLiteral("1")));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain;charset=UTF-8"));
        // An HTTP redirection would carry the bearer header along; only within the origin.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
            m_network.post(request, QByteArray()), [](QNetworkReply* r) { r->deleteLater(); });
        // Lets stop() abort a request that is still being waited for.
        m_negotiation = reply.get();
        const auto deadline =
            startDeadline(m_options.negotiateTimeoutMs, [r = QPointer<QNetworkReply>(reply.get())] {
                if (r)
                    r->abort();
            });
        const bool finished = co_await nivola::client::ReplyFinished(reply.get());
        // The clock has no way to cancel a callback, so this flag turns the later expiry into a
        // no-op.
        deadline->settled = true;
        if (!finished)
            reply.release(); // deleted with the connection's network manager
        if (!finished || !self)
            co_return QStringLiteral("The connection was destroyed.");
        // Checked before the reply's own error, since the expiry aborts the reply and that would
        // otherwise be reported as a cancelled request.
        if (deadline->expired)
            co_return QStringLiteral("Error: the negotiation was not answered within %1 ms.")
                .arg(m_options.negotiateTimeoutMs);
        if (reply->error() != QNetworkReply::NoError || httpStatus(*reply) / 100 != 2)
            co_return describeHttpFailure(*reply);
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        if (body.isEmpty())
            co_return QStringLiteral("Error: the negotiation answer is not a JSON object.");
        if (body.contains(QLatin1StringView("error")))
            co_return body.value(QLatin1StringView("error")).toString();
        // Address and token are replaced together, and the final pair goes into the Negotiation,
        // so the transport opens where the last answer came from.
        if (body.contains(QLatin1StringView("url"))) {
            const auto next = followNegotiationRedirect({url, token}, body);
            if (const QString* refused = std::get_if<QString>(&next))
                co_return *refused;
            url = std::get<NegotiationTarget>(next).url;
            token = std::get<NegotiationTarget>(next).accessToken;
            continue;
        }

        Negotiation negotiation;
        negotiation.url = url;
        negotiation.accessToken = token;
        negotiation.connectionId = body.value(QLatin1StringView("connectionId")).toString();
        // An answer without a version, or with version 0, has no separate connection token; the
        // connection id then takes its place.
        const bool versioned = body.value(QLatin1StringView("negotiateVersion")).toInt(0) >= 1;
        negotiation.connectionToken = versioned ? body.value(QLatin1StringView("connectionToken")).toString()
                                                : negotiation.connectionId;
        if (negotiation.connectionToken.isEmpty())
            co_return QStringLiteral("Error: the negotiation answer has no connection token.");
        QList<TransportKind> offered;
        for (const QJsonValue& entry : body.value(QLatin1StringView("availableTransports")).toArray()) {
            const QJsonObject transport = entry.toObject();
            const auto kind = transportKind(transport.value(QLatin1StringView("transport")).toString());
            const bool text = transport.value(QLatin1StringView("transferFormats"))
                                  .toArray()
                                  .contains(QJsonValue(QStringLiteral("Text")));
            // A transport must be known here, able to carry text and enabled in the options' bit
            // mask; others are dropped silently.
            if (kind && text && (m_options.transports & int(*kind)))
                offered.append(*kind);
        }
        // The protocol's order of preference, whatever order the hub listed them in.
        std::sort(offered.begin(), offered.end(),
                  [](TransportKind a, TransportKind b) { return int(a) < int(b); });
        if (offered.isEmpty())
            co_return QStringLiteral("Error: none of the transports the hub offers is supported.");
        negotiation.transports = offered;
        co_return negotiation;
    }
    co_return QStringLiteral("Error: too many negotiation redirects.");
}

// Opens one transport and makes it the current one on success. On a failure, an expiry or an
// outdated run it is disconnected, stopped and scheduled for deletion, and m_transport is left as
// it was.
QCoro::Task<std::optional<QString>> HubConnection::openTransport(TransportKind kind, Negotiation negotiation,
                                                                 quint64 run)
{
    QPointer<HubConnection> self(this);
    QPointer<Transport> transport = createTransport(kind, m_network, this);
    const QUrl url = withQueryItem(negotiation.url, QStringLiteral("id"), negotiation.connectionToken);
    // Until it becomes m_transport, this is the way for stop() to reach the transport.
    m_opening = transport;
    const auto deadline = startDeadline(m_options.transportOpenTimeoutMs, [transport] {
        if (transport)
            transport->stop();
    });
    std::optional<QString> error = co_await transport->open(url, negotiation.accessToken);
    deadline->settled = true;
    // After a stop and a new start, m_opening may already point to the newer transport, which must
    // not be cleared here.
    if (self && m_opening == transport)
        m_opening = nullptr;
    if (!self || !transport)
        co_return QStringLiteral("The transport was destroyed while connecting.");
    // Replaces whatever open() returned, because stopping the transport at the deadline makes it
    // fail with a less useful text.
    if (deadline->expired)
        error = QStringLiteral("Error: the transport did not open within %1 ms.")
                    .arg(m_options.transportOpenTimeoutMs);
    if (error || run != m_run) {
        transport->disconnect(this);
        transport->stop();
        transport->deleteLater();
        co_return error.value_or(kStopped);
    }
    m_transport = transport;
    // Deleting the context object cancels the keep-alive and time-out callbacks of the previous
    // transport; the new object ties later ones to this transport.
    delete m_transportTimers;
    m_transportTimers = new QObject(this);
    // Half a record left from the previous transport would otherwise be joined to the first bytes
    // of this one.
    m_splitter.clear();
    m_handshakeDone = false;
    connect(transport, &Transport::received, this, &HubConnection::onReceived);
    // The pointer is passed along so that a late signal from an older transport can be told from
    // one of the current transport.
    connect(transport, &Transport::closed, this,
            [this, t = transport.data()](const QString& reason) { onTransportClosed(t, reason); });
    co_return std::nullopt;
}

// Sends the handshake request and sleeps until onReceived(), a lost transport, stop() or the
// time-out releases the latch. All of them report through m_handshakeError; an unset error with a
// transport still present means success.
QCoro::Task<std::optional<QString>> HubConnection::handshake()
{
    QPointer<HubConnection> self(this);
    Latch answered;
    // Points into this coroutine's frame, so it is cleared as soon as the wait is over. The latch
    // is also the timer's context, which drops the time-out once the frame has ended.
    m_handshake = &answered;
    m_handshakeError.reset();
    m_clock->runAfter(m_options.handshakeTimeoutMs, &answered, [self, &answered] {
        if (!self)
            return;
        self->m_handshakeError =
            QStringLiteral("Server timeout elapsed without receiving a handshake response.");
        answered.release();
    });
    // Starts the count of silence here, so the server time-out is not measured from an earlier
    // connection.
    m_lastReceivedMs = m_clock->nowMs();
    write(handshakeRequest());
    co_await answered.wait();
    if (!self)
        co_return QStringLiteral("The connection was destroyed.");
    m_handshake = nullptr;
    if (m_handshakeError || !m_transport) {
        const QString error =
            m_handshakeError.value_or(QStringLiteral("The connection closed during the handshake."));
        releaseTransport();
        co_return error;
    }
    scheduleKeepAlive();
    scheduleServerTimeout();
    co_return std::nullopt;
}

// Gives a wait a limit: the caller sets settled when its wait ends, the callback sets expired and
// then runs expire. Both hold the same object, so the callback may fire long after the caller has
// returned.
std::shared_ptr<HubConnection::Deadline> HubConnection::startDeadline(int timeoutMs,
                                                                      std::function<void()> expire)
{
    auto deadline = std::make_shared<Deadline>();
    m_clock->runAfter(timeoutMs, this, [deadline, expire = std::move(expire)] {
        if (deadline->settled)
            return;
        deadline->expired = true;
        expire();
    });
    return deadline;
}

void HubConnection::write(const QByteArray& record)
{
    if (!m_transport)
        return;
    // Any record postpones the next ping, because scheduleKeepAlive() measures from this moment.
    m_lastSentMs = m_clock->nowMs();
    m_transport->send(record);
}

bool HubConnection::send(const QString& method, const QJsonArray& arguments)
{
    if (m_state != HubConnectionState::Connected || !m_transport)
        return false;
    // The empty id marks a call that wants no answer. A result of true means the record was given
    // to the transport, not that the hub received it.
    write(invocationRecord({}, method, arguments));
    return true;
}

QCoro::Task<InvocationResult> HubConnection::invoke(QString method, QJsonArray arguments)
{
    if (m_state != HubConnectionState::Connected || !m_transport)
        co_return InvocationResult{{}, kNotConnected};
    const QString id = QString::number(++m_nextInvocationId);
    auto pending = std::make_shared<PendingInvocation>();
    // Registered before writing, so that a completion or a connection loss, however early, finds
    // the entry. The wait ends through dispatch() or failPendingInvocations().
    m_pending.insert(id, pending);
    write(invocationRecord(id, method, arguments));
    co_await pending->done.wait();
    co_return pending->result;
}

void HubConnection::on(const QString& method, Handler handler)
{
    // Names are stored in lower case and looked up the same way, so matching ignores case. Several
    // handlers for one name run in the order they were added.
    m_handlers[method.toLower()].append(std::move(handler));
}

void HubConnection::onReceived(const QByteArray& data)
{
    QPointer<HubConnection> self(this);
    const QPointer<Transport> transport = m_transport;
    // Any bytes count as a sign of life, even part of a record or one that is ignored below.
    m_lastReceivedMs = m_clock->nowMs();
    QList<QByteArray> records;
    if (!m_splitter.append(data, records)) {
        qCWarning(lcSignalR) << "a record from the hub exceeded" << m_options.maxRecordBytes << "bytes";
        loseConnection(QStringLiteral("A record from the server exceeded the size limit."));
        return;
    }
    for (const QByteArray& record : records) {
        // The first record on a transport answers the handshake. If a message arrives in the same
        // piece of data, it is dispatched in this same loop once the handshake is accepted.
        if (!m_handshakeDone) {
            m_handshakeError = parseHandshakeResponse(record);
            m_handshakeDone = !m_handshakeError;
            if (m_handshake)
                m_handshake->release();
            if (!m_handshakeDone)
                return;
            continue;
        }
        const ParsedRecord parsed = parseRecord(record);
        if (parsed.kind == ParsedRecord::Kind::Invalid) {
            qCWarning(lcSignalR) << "invalid record from the hub:" << parsed.problem;
            loseConnection(QStringLiteral("Invalid record from the server: ") + parsed.problem);
            return;
        }
        if (parsed.kind == ParsedRecord::Kind::Ignored) {
            qCWarning(lcSignalR) << "ignored a record from the hub:" << parsed.problem;
            continue;
        }
        dispatch(parsed.message);
        // A handler may have stopped the connection.
        if (!self || m_transport != transport)
            return;
    }
}

void HubConnection::dispatch(const HubMessage& message)
{
    switch (message.type) {
    case MessageType::Invocation: {
        // Works on a copy, so a handler may register others or destroy the connection while the
        // loop runs.
        const QList<Handler> handlers = m_handlers.value(message.target.toLower());
        if (handlers.isEmpty())
            qCDebug(lcSignalR) << "no handler for" << message.target;
        QPointer<HubConnection> self(this);
        for (const Handler& handler : handlers) {
            handler(message.arguments);
            if (!self)
                return;
        }
        if (!message.invocationId.isEmpty()) {
            // This client never answers the hub's calls with results.
            QJsonObject completion{
                {QStringLiteral("type"), int(MessageType::Completion)},
                {QStringLiteral("invocationId"), message.invocationId},
                {QStringLiteral("error"), QStringLiteral("Client didn't provide a result.")}};
            write(QJsonDocument(completion).toJson(QJsonDocument::Compact) + kRecordSeparator);
        }
        return;
    }
    case MessageType::Completion: {
        // Taken out of the map, so a second completion with the same id is logged as unknown and
        // cannot alter the result.
        const auto pending = m_pending.take(message.invocationId);
        if (!pending) {
            qCWarning(lcSignalR) << "completion for an unknown invocation" << message.invocationId;
            return;
        }
        // A completion without a result gives the caller a JSON null.
        pending->result.result = message.result.value_or(QJsonValue());
        pending->result.error = message.error;
        pending->done.release();
        return;
    }
    case MessageType::Close:
        loseConnection(message.error ? QStringLiteral("Server returned an error on close: ") + *message.error
                                     : QString(),
                       message.allowReconnect);
        return;
    // Other types need no action here; their arrival has already postponed the server time-out in
    // onReceived().
    default:
        return;
    }
}

void HubConnection::onTransportClosed(Transport* transport, const QString& error)
{
    if (transport != m_transport)
        return;
    // The handshake coroutine does the cleaning up, so it is enough to leave it the reason and
    // wake it.
    if (m_handshake && !m_handshakeDone) {
        m_handshakeError =
            error.isEmpty() ? QStringLiteral("The connection closed during the handshake.") : error;
        m_handshake->release();
        return;
    }
    if (!error.isEmpty())
        qCWarning(lcSignalR) << "connection lost:" << error;
    loseConnection(error);
}

// The common path for every loss not asked for through stop(): closed transport, bad record,
// server silence or a close message. It fails the waiting callers first, then either starts
// reconnecting or ends in the Disconnected state.
void HubConnection::loseConnection(const QString& error, bool allowReconnect)
{
    if (!m_transport)
        return;
    if (m_handshake && !m_handshakeDone) {
        m_handshakeError = error;
        m_handshake->release();
        return;
    }
    failPendingInvocations(kCanceled);
    releaseTransport();
    // Reached when the handshake has been answered but its coroutine has not resumed yet. It will
    // find no transport and return an error, so start() or reconnect() decides what follows.
    if (m_state != HubConnectionState::Connected)
        return;
    if (allowReconnect && !m_options.reconnectDelaysMs.isEmpty()) {
        // Passes the current run on without raising it, so a later stop() is what makes the
        // reconnection outdated.
        reconnect(error, m_run);
        return;
    }
    ++m_run;
    setState(HubConnectionState::Disconnected);
    emit closed(error);
}

QCoro::Task<> HubConnection::reconnect(QString error, quint64 run)
{
    QPointer<HubConnection> self(this);
    setState(HubConnectionState::Reconnecting);
    emit reconnecting(error);
    QString lastError = error;
    // One attempt per delay, over a copy of the list. With delays of 0 and 2000 the first attempt
    // is immediate, the second comes 2000 ms after the first has failed, and a second failure
    // closes the connection with its error.
    for (const int delayMs : QList<int>(m_options.reconnectDelaysMs)) {
        // Listeners told about the state change or the reconnection may have stopped or destroyed
        // the connection.
        if (!self || run != m_run)
            co_return;
        {
            // The latch is the timer's context as well, so when stop() wakes the wait early the
            // leftover callback is dropped with it.
            Latch due;
            m_reconnectDelay = &due;
            m_clock->runAfter(delayMs, &due, [&due] { due.release(); });
            co_await due.wait();
        }
        if (!self || run != m_run)
            co_return;
        const std::optional<QString> failed = co_await connectOnce(run);
        if (!self || run != m_run)
            co_return;
        if (!failed) {
            setState(HubConnectionState::Connected);
            emit reconnected(m_connectionId);
            co_return;
        }
        qCWarning(lcSignalR) << "reconnection attempt failed:" << *failed;
        lastError = *failed;
    }
    if (!self || run != m_run)
        co_return;
    ++m_run;
    setState(HubConnectionState::Disconnected);
    emit closed(lastError);
}

// Clears the pointer and disconnects before stopping, so the transport's closing signal does not
// come back as a new loss. Deletion is deferred because this may run inside one of the transport's
// own signals.
void HubConnection::releaseTransport()
{
    delete m_transportTimers;
    if (!m_transport)
        return;
    Transport* transport = m_transport;
    m_transport = nullptr;
    transport->disconnect(this);
    transport->stop();
    transport->deleteLater();
}

void HubConnection::failPendingInvocations(const QString& error)
{
    // The map is emptied first, so a call made by a woken caller goes into a fresh map and is not
    // failed along with the old ones.
    const auto pending = std::exchange(m_pending, {});
    for (const auto& invocation : pending) {
        invocation->result.error = error;
        invocation->done.release();
    }
}

// Uses one timer that is re-aimed instead of restarted at each write. With an interval of 15000, a
// record at 1000 sets it for 16000; if another goes out at 9000, the callback sees a gap of 7000,
// sends no ping and waits 8000 more.
void HubConnection::scheduleKeepAlive()
{
    const qint64 dueIn = m_lastSentMs + m_options.keepAliveIntervalMs - m_clock->nowMs();
    m_clock->runAfter(int(std::max<qint64>(0, dueIn)), m_transportTimers, [this] {
        if (m_clock->nowMs() - m_lastSentMs >= m_options.keepAliveIntervalMs)
            write(pingRecord());
        scheduleKeepAlive();
    });
}

// Works like the keep-alive, but from the last bytes received. With a limit of 30000 and data last
// seen at 12000, a callback at 30000 finds 18000 of silence and waits another 12000 before the
// connection counts as lost.
void HubConnection::scheduleServerTimeout()
{
    const qint64 dueIn = m_lastReceivedMs + m_options.serverTimeoutMs - m_clock->nowMs();
    m_clock->runAfter(int(std::max<qint64>(0, dueIn)), m_transportTimers, [this] {
        if (m_clock->nowMs() - m_lastReceivedMs >= m_options.serverTimeoutMs) {
            loseConnection(
                QStringLiteral("Server timeout elapsed without receiving a message from the server."));
            return;
        }
        scheduleServerTimeout();
    });
}

} // namespace nivola::signalr
