/*
 * Takes HTTP requests from Qt, finds their route, checks and runs them, and writes the answer at
 * once, after a delay or as a stream without a length. handleRequest leads the way: WebSocket
 * upgrades and the hub's own transport requests go to the hub, the others through process, which
 * checks size, route, JSON and token in that order. The constructor builds the tokens, storage,
 * hub and releases and fills the router, so that all is ready before listen opens a port.
 */
#include "Service.h"

#include "Database.h"
#include "Releases.h"
#include "RequestGuard.h"
#include "Routes.h"
#include "Storage.h"
#include "Tokens.h"
#include "hub/HubServer.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace nivola::devservice {

Q_LOGGING_CATEGORY(lcService, "devservice")

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    // Methods without a case, such as CONNECT and TRACE, share one name, so diagnostics still have
    // something to count them under.
    default:
        return "OTHER";
    }
}

// Writes the head, then the body in pieces over several turns of the event loop, then closes:
// a download whose size the client learns only at its end.
void streamWithoutLength(QPointer<QTcpSocket> socket, const Response& response)
{
    // The call arrives through a timer, so the client may have left by now; the QPointer is null
    // once the socket has been destroyed.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // No Content-Length is sent, so closing the connection is what marks the end of the body.
    // Connection: close announces that.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) +
                      " OK\r\nContent-Type: " + response.contentType +
                      "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    socket->write(head);
    // Shared because the lambda is not mutable and could not advance a plain copy of its own.
    auto offset = std::make_shared<qsizetype>(0);
    // As a child of the socket the timer is destroyed with it, so no turn runs after the
    // connection is gone.
    auto timer = new QTimer(socket);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, offset, body = response.body] {
        constexpr qsizetype kPiece = 64 * 1024;
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
            timer->deleteLater();
            return;
        }
        // Tested before writing: a body of 100 KiB sends 64 KiB, then 36 KiB, and the third turn
        // closes. An empty body closes on the first turn. disconnectFromHost still lets Qt send
        // what is waiting.
        if (*offset >= body.size()) {
            timer->deleteLater();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid(*offset, kPiece));
        *offset += kPiece;
    });
    timer->start();
}

} // namespace

// The tokens and the storage are built from m_db and m_options. Members are initialised in the
// order the class declares them, so those two must stay declared ahead.
Service::Service(Database& database, ServiceOptions options, QObject* parent)
    : QAbstractHttpServer(parent), m_db(database), m_options(std::move(options)),
      m_tokens(std::make_unique<Tokens>(m_db.secret(QStringLiteral("jwt-secret")),
                                        m_options.accessTokenLifetimeSeconds)),
      m_storage(std::make_unique<Storage>(m_db, m_options.storageDir,
                                          m_db.secret(QStringLiteral("storage-secret"))))
{
    while (m_options.publicOrigin.endsWith(QLatin1Char('/')))
        m_options.publicOrigin.chop(1);
    // The hub receives the whole service, so it is made once the store, the tokens and the storage
    // exist.
    m_hub = std::make_unique<HubServer>(*this);
    m_releases = std::make_unique<Releases>(m_options.storageDir + QStringLiteral("/updates"));
    // A failure here is only logged: the rest of the service starts without desktop updates.
    if (!m_releases->prepare())
        qCWarning(lcService).noquote() << "desktop updates are not offered:" << m_releases->error();
    if (m_options.offeredUpdate.isEmpty())
        m_releases->mode = Releases::Mode::NoContent;
    else
        m_releases->version = m_options.offeredUpdate;
    // Qt hands upgrades over only while this is connected.
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // Takes every waiting socket and not just one, so none stays behind if several have queued
        // up.
        while (hasPendingWebSocketConnections())
            m_hub->acceptWebSocket(nextPendingWebSocketConnection());
    });
    registerAuthRoutes(m_router, *this);
    registerLegalRoutes(m_router);
    registerUserRoutes(m_router, *this);
    registerStorageRoutes(m_router, *this);
    registerServerRoutes(m_router, *this);
    registerChannelRoutes(m_router, *this);
    registerInviteRoutes(m_router, *this);
    registerMessageRoutes(m_router, *this);
    registerNotificationRoutes(m_router, *this);
    registerConversationRoutes(m_router, *this);
    registerFriendRoutes(m_router, *this);
    registerVoiceRoutes(m_router, *this);
    registerCommandRoutes(m_router, *this);
    registerHubRoutes(m_router, *this);
    registerUpdateRoutes(m_router, *this);
    // Without this option the test routes are not registered at all, so a flag inside the handlers
    // is not needed.
    if (m_options.testHooks) {
        registerTestHookRoutes(m_router, *this);
        registerUpdateTestHookRoutes(m_router, *this);
    }
}

// Defined here, where the classes held by unique_ptr are fully known, as their deletion requires.
Service::~Service() = default;

// Returns the port really in use. Passing 0 lets the system choose one, so callers must read the
// result; a result of 0 means that listening failed.
quint16 Service::listen(const QHostAddress& address, quint16 port)
{
    auto* server = new GuardedTcpServer(m_options.maxHeadBytes, this);
    if (!server->listen(address, port)) {
        qCCritical(lcService).noquote() << "cannot listen:" << server->errorString();
        delete server;
        return 0;
    }
    bind(server);
    // Kept for originFor, which builds addresses from them. The port is read back from the server
    // because the requested one may have been 0.
    m_listenAddress = address;
    m_listenPort = server->serverPort();
    return m_listenPort;
}

// A configured public origin wins over everything else; it is what clients behind a proxy would
// need. Otherwise the origin comes from the listening address or, for a wildcard, from the socket.
QString Service::originFor(const QTcpSocket* socket) const
{
    if (!m_options.publicOrigin.isEmpty())
        return m_options.publicOrigin;
    // A wildcard address names no host; the address the connection reached is one of ours.
    const bool wildcard = m_listenPort == 0 || m_listenAddress == QHostAddress::Any ||
                          m_listenAddress == QHostAddress::AnyIPv4 ||
                          m_listenAddress == QHostAddress::AnyIPv6;
    QHostAddress host = wildcard ? socket->localAddress() : m_listenAddress;
    bool isIPv4 = false;
    const quint32 ipv4 = host.toIPv4Address(&isIPv4);
    if (isIPv4)
        host = QHostAddress(ipv4);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host.toString());
    url.setPort(wildcard ? socket->localPort() : m_listenPort);
    return url.toString();
}

// Claims every request by returning true, even when the answer is written later or by the hub.
bool Service::handleRequest(const QHttpServerRequest& httpRequest, QTcpSocket* socket)
{
    RequestGuard::requestTaken(socket);
    // Qt 6.4 asks here first and upgrades a request that is claimed but left unanswered; the hub
    // vets the socket once it is one.
    if (httpRequest.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return true;

    Request request;
    request.method = methodName(httpRequest.method());
    request.path = httpRequest.url().path();
    request.query = httpRequest.query();
    request.headers = httpRequest.headers();
    request.body = httpRequest.body();
    request.remoteAddress = httpRequest.remoteAddress().toString();
    request.origin = originFor(socket);

    // The hub's transport requests answer on their own time (held polls, event streams).
    const bool hubTransport = HubServer::isTransportPath(request.path);
    const Router::Match match = hubTransport ? Router::Match{} : m_router.match(request.method, request.path);
    // Counting by pattern and not by path puts requests for different servers under one entry.
    const QString pattern = hubTransport  ? HubServer::kPath
                            : match.route ? match.route->pattern
                                          : QStringLiteral("(unmatched)");
    // Counted before faults, size and token are looked at, so refused requests show up too.
    m_diagnostics.count(request.method, pattern);

    Response response;
    const auto fault = m_diagnostics.takeFault(request.method, request.path, pattern);
    const int delayMs = fault ? fault->delayMs : 0;
    // A responder can be moved but not copied, while the lambdas below are copied; the shared
    // pointer lets them hold it.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(httpRequest, socket));
    // A fault with a status replaces the answer and the handler does not run. One with status 0
    // only delays the real answer.
    if (fault && fault->status > 0) {
        response = Response::json(fault->body, fault->status);
    } else if (hubTransport && request.body.size() <= m_options.maxJsonBodyBytes) {
        // Moves the request and the responder out, so it may run only once. A hub request with too
        // large a body does not get here but goes on to process, which refuses it by the same
        // limit.
        auto toHub = [this, responder, request = std::move(request)]() mutable {
            m_hub->handleTransportRequest(std::move(request), std::move(*responder));
        };
        if (delayMs <= 0)
            toHub();
        else
            QTimer::singleShot(delayMs, this, [toHub, socket = QPointer<QTcpSocket>(socket)]() mutable {
                if (socket && socket->state() == QAbstractSocket::ConnectedState)
                    toHub();
            });
        return true;
    } else {
        // The handler runs now and only the writing waits: with a delay, its changes are stored
        // before the client hears of them.
        response = process(request, match);
    }

    // Such an answer is written straight to the socket and not through the responder. Even with no
    // delay it goes through the timer, so writing starts after this method has returned.
    if (response.withoutLength) {
        QTimer::singleShot(delayMs, this, [response, socket = QPointer<QTcpSocket>(socket)] {
            streamWithoutLength(socket, response);
        });
        return true;
    }
    if (delayMs <= 0) {
        writeResponse(*responder, response);
        return true;
    }
    QTimer::singleShot(delayMs, this, [responder, response, socket = QPointer<QTcpSocket>(socket)] {
        // The client may have closed the connection during the delay, in which case the answer is
        // dropped.
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            writeResponse(*responder, response);
    });
    return true;
}

void Service::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    RequestGuard::requestTaken(socket);
    auto responder = makeResponder(request, socket);
    writeResponse(responder,
                  Response::error(404, QStringLiteral("common.not_found"), QStringLiteral("No such route.")));
}

Response Service::process(Request& request, const Router::Match& match)
{
    const bool isUpload = request.path.startsWith(QLatin1String("/storage/"));
    // Storage requests carry raw file bytes, so they get their own limit and skip the JSON parsing
    // below.
    const qint64 limit = isUpload ? m_options.maxUploadBodyBytes : m_options.maxJsonBodyBytes;
    if (request.body.size() > limit)
        return Response::error(413, QStringLiteral("common.payload_too_large"),
                               QStringLiteral("The request body is too large."), {{"maxBytes", limit}});

    if (!match.route) {
        // Tells a path that exists under another method (405) from one that does not exist at all
        // (404).
        if (match.otherMethodMatched)
            return Response::error(
                405, QStringLiteral("common.method_not_allowed"),
                QStringLiteral("This route does not take %1.").arg(QString::fromLatin1(request.method)));
        return Response::error(404, QStringLiteral("common.not_found"), QStringLiteral("No such route."));
    }
    request.params = match.params;

    if (!isUpload) {
        auto json = parseJsonBody(request.body);
        if (!json)
            return Response::error(400, QStringLiteral("common.invalid_json"),
                                   QStringLiteral("The request body must be a JSON object."));
        request.json = std::move(*json);
    }

    // Comes after the JSON check, so a broken body is answered with 400 even when the token is
    // missing. Routes with other access run without a user id from here.
    if (match.route->access == Access::User) {
        if (auto refused = authenticate(request))
            return *refused;
    }
    return match.route->handler(request);
}

std::optional<Response> Service::authenticate(Request& request)
{
    const QByteArray authorization = request.header("Authorization");
    // "Bearer " is 7 characters long. A missing header or another scheme gives an empty token,
    // which counts as missing and not as invalid.
    return authenticateToken(
        authorization.startsWith("Bearer ") ? authorization.mid(7).trimmed() : QByteArray(), request);
}

// Fills userId and sessionId only when all checks pass; a refusal leaves the request as it was.
std::optional<Response> Service::authenticateToken(const QByteArray& token, Request& request)
{
    const auto unauthorized = Response::error(401, QStringLiteral("auth.authentication_required"),
                                              QStringLiteral("A valid access token is required."));
    // Counted so tests can see which credentials requests really carried.
    if (token.isEmpty()) {
        m_diagnostics.count("AUTH", QStringLiteral("missing"));
        return unauthorized;
    }
    const auto claims = m_tokens->verify(token);
    if (!claims) {
        m_diagnostics.count("AUTH", QStringLiteral("invalid"));
        return unauthorized;
    }
    m_diagnostics.count("AUTH", claims->sessionId.isEmpty() ? QStringLiteral("sessionless")
                                                            : QStringLiteral("session"));
    // The account is read on each call and not trusted from the token, so a removal or a lock
    // takes effect while the token is still valid.
    const auto user =
        m_db.one(QStringLiteral("SELECT platform_locked FROM users WHERE id = ?"), {claims->userId});
    if (!user)
        return unauthorized;
    // A token without a session has nothing that could be revoked and skips this check. For the
    // others the session must exist, belong to the same user and not be revoked.
    if (claims->sessionId.size() > 0) {
        const auto session =
            m_db.one(QStringLiteral("SELECT revoked_at FROM sessions WHERE id = ? AND user_id = ?"),
                     {claims->sessionId, claims->userId});
        if (!session || !session->value(QStringLiteral("revoked_at")).isNull())
            return unauthorized;
    }
    // Tested last, so a locked user with a revoked session gets the 401 and not this 403.
    if (user->value(QStringLiteral("platform_locked")).toBool())
        return Response::error(403, QStringLiteral("auth.platform_banned"),
                               QStringLiteral("This account is restricted platform-wide."));
    request.userId = claims->userId;
    request.sessionId = claims->sessionId;
    return std::nullopt;
}

} // namespace nivola::devservice
