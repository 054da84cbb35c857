/*
 * Turns HTTP requests and WebSocket upgrades into hub connections with a transport attached.
 * Negotiation opens a connection and tells the client its id and the transports on offer. A later
 * request or upgrade names that connection in its id query item, and the registry finds it. The
 * first GET or the upgrade then decides the transport, while POST bodies go to receive and DELETE
 * ends the connection. Each entry point authenticates for itself, and the owner check compares the
 * connection's user with the request's.
 */
#include "../Router.h"
#include "../Routes.h"
#include "../Service.h"
#include "HubConnection.h"
#include "HubServer.h"
#include "LongPollingTransport.h"
#include "ServerSentEventsTransport.h"
#include "WebSocketTransport.h"

#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QWebSocket>

// How clients reach the hub: negotiation, the HTTP transports and WebSocket upgrades. Every one
// carries the access token, as a bearer header or as the access_token query item.
namespace nivola::devservice {

namespace {

Response emptyAnswer(int status = 200)
{
    return Response::bytes({}, "text/plain", status);
}

QJsonObject transportOffer(HubTransportKind kind)
{
    // Event streams are a text format, so binary is offered for the other transports alone.
    const QJsonArray formats =
        kind == HubTransportKind::ServerSentEvents ? QJsonArray{"Text"} : QJsonArray{"Text", "Binary"};
    return {{"transport", transportName(kind)}, {"transferFormats", formats}};
}

QString queryValue(const Request& request, const QString& name)
{
    return request.query.queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

void registerHubRoutes(Router& router, Service& service)
{
    // Anonymous for the router, because negotiate authenticates by itself and also takes the token
    // from the query.
    router.add("POST", HubServer::kPath + QStringLiteral("/negotiate"), Access::Anonymous,
               [&service](Request& request) { return service.hub().negotiate(request); });
}

bool HubServer::isTransportPath(const QString& path)
{
    // One trailing slash is accepted, but longer paths such as the negotiate route do not match.
    return path == kPath || path == kPath + QLatin1Char('/');
}

// An empty result lets the caller go on; otherwise it holds the refusal to send. It must run
// before anything compares request.userId with a connection's owner. A bearer header wins over the
// query item even when nothing follows the prefix: "Bearer abc" gives "abc", as the prefix is
// seven characters long.
std::optional<Response> HubServer::authenticate(Request& request)
{
    const QByteArray authorization = request.header("Authorization");
    // Browsers cannot set headers on WebSockets or event streams, so the query may carry it.
    const QByteArray token = authorization.startsWith("Bearer ")
                                 ? authorization.mid(7).trimmed()
                                 : queryValue(request, QStringLiteral("access_token")).toUtf8();
    return m_service.authenticateToken(token, request);
}

Response HubServer::negotiate(Request& request)
{
    // Taken before authentication, so a request with a bad token uses up a planned refusal too.
    if (m_diagnostics.takeRefusal())
        return Response::error(503, QStringLiteral("hub.unavailable"),
                               QStringLiteral("The realtime service is unavailable right now."));
    if (auto refused = authenticate(request))
        return *refused;
    // Version 0 clients name the connection by its id; later ones by a separate token.
    const bool separateToken = queryValue(request, QStringLiteral("negotiateVersion")).toInt() >= 1;
    // A missing or malformed version reads as 0 and gets the older form of answer.
    const HubConnection* connection = openConnection(request, separateToken);
    QJsonArray transports;
    for (const HubTransportKind kind : m_diagnostics.transports())
        transports.append(transportOffer(kind));
    QJsonObject body{{"connectionId", connection->id()}, {"availableTransports", transports}};
    if (separateToken) {
        body.insert("connectionToken", connection->token());
        // The answer is 1 even when the client asked for a higher version.
        body.insert("negotiateVersion", 1);
    }
    return Response::json(body);
}

void HubServer::handleTransportRequest(Request request, QHttpServerResponder&& responder)
{
    // Wrapped at once so that every path below answers through reply, or moves it into a transport
    // that answers later.
    DeferredReply reply(std::move(responder));
    if (auto refused = authenticate(request)) {
        reply.send(*refused);
        return;
    }
    const QString token = queryValue(request, QStringLiteral("id"));
    if (token.isEmpty()) {
        reply.send(Response::error(400, QStringLiteral("hub.connection_id_required"),
                                   QStringLiteral("The id query item names the connection.")));
        return;
    }
    HubConnection* connection = m_registry.byToken(token);
    if (!connection) {
        // A connection gone from the registry may leave a long polling transport that still has to
        // finish. GET goes on polling it and a repeated DELETE is accepted, while other methods
        // fall through to the 404. The QPointer is null once the transport is destroyed.
        if (const QPointer<LongPollingTransport> ended = m_endedPolls.value(token)) {
            if (request.method == "GET") {
                ended->poll(std::move(reply));
                return;
            }
            if (request.method == "DELETE") {
                reply.send(emptyAnswer(202));
                return;
            }
        }
        reply.send(Response::error(404, QStringLiteral("hub.connection_not_found"),
                                   QStringLiteral("No connection has this id.")));
        return;
    }
    // Checked before touch, so another user's requests cannot keep the connection alive.
    if (connection->userId() != request.userId) {
        reply.send(Response::error(403, QStringLiteral("hub.connection_forbidden"),
                                   QStringLiteral("The connection belongs to another user.")));
        return;
    }
    connection->touch();
    HubTransport* transport = connection->transport();

    if (request.method == "GET") {
        const bool eventStream = request.header("Accept").contains("text/event-stream");
        // The first GET picks the transport from its Accept header: text/event-stream means an
        // event stream, anything else long polling.
        if (!transport) {
            const HubTransportKind kind =
                eventStream ? HubTransportKind::ServerSentEvents : HubTransportKind::LongPolling;
            if (!m_diagnostics.allows(kind)) {
                reply.send(Response::error(400, QStringLiteral("hub.transport_disabled"),
                                           QStringLiteral("%1 is not offered.").arg(transportName(kind))));
                return;
            }
            if (eventStream) {
                attach(connection, new ServerSentEventsTransport(std::move(reply)));
                return;
            }
            const ServiceOptions& options = m_service.options();
            auto* polling = new LongPollingTransport(options.hubLongPollMs, options.hubClientTimeoutMs);
            // This transport spans many requests, so it is attached first and then given a reply
            // by each GET, starting with this one. An event stream takes its single reply in the
            // constructor.
            attach(connection, polling);
            polling->poll(std::move(reply));
            return;
        }
        // The kind check makes the static_cast valid. A GET asking for an event stream on a long
        // polling connection gets the 400 below.
        if (transport->kind() == HubTransportKind::LongPolling && !eventStream) {
            static_cast<LongPollingTransport*>(transport)->poll(std::move(reply));
            return;
        }
        reply.send(Response::error(400, QStringLiteral("hub.transport_in_use"),
                                   QStringLiteral("The connection already uses another transport.")));
        return;
    }
    if (request.method == "POST") {
        // Without a transport the POST is still accepted, so a client may send before its first
        // GET.
        if (transport && transport->kind() == HubTransportKind::WebSockets) {
            reply.send(Response::error(405, QStringLiteral("common.method_not_allowed"),
                                       QStringLiteral("A WebSocket connection sends over its socket.")));
            return;
        }
        receive(connection, request.body);
        // The answer is empty whatever the body held, and the connection is not used again after
        // receive.
        reply.send(emptyAnswer());
        return;
    }
    if (request.method == "DELETE") {
        end(connection, Ending::Close);
        reply.send(emptyAnswer(202));
        return;
    }
    reply.send(Response::error(
        405, QStringLiteral("common.method_not_allowed"),
        QStringLiteral("This route does not take %1.").arg(QString::fromLatin1(request.method))));
}

void HubServer::acceptWebSocket(std::unique_ptr<QWebSocket> socket)
{
    // Qt accepts every upgrade, so refusals are close frames right after it.
    const QUrl url = socket->requestUrl();
    // An upgrade is recast as a GET request so that authenticate and queryValue work on it
    // unchanged. The headers are copied because clients other than browsers may send a bearer
    // header.
    Request request;
    request.method = "GET";
    request.path = url.path();
    request.query = QUrlQuery(url);
    const QNetworkRequest upgrade = socket->request();
    for (const QByteArray& name : upgrade.rawHeaderList())
        request.headers.append({name, upgrade.rawHeader(name)});
    request.remoteAddress = socket->peerAddress().toString();
    // Counted before any refusal, with both spellings of the hub path under one key.
    m_service.diagnostics().count("WEBSOCKET", isTransportPath(request.path) ? kPath : request.path);

    if (!isTransportPath(request.path)) {
        WebSocketTransport::refuse(std::move(socket), QStringLiteral("No hub at this path."));
        return;
    }
    if (!m_diagnostics.allows(HubTransportKind::WebSockets)) {
        WebSocketTransport::refuse(std::move(socket), QStringLiteral("WebSockets are not offered."));
        return;
    }
    if (auto refused = authenticate(request)) {
        // The status in the reason, as HTTP clients would see it; close reasons are short.
        const QString message = QJsonDocument::fromJson(refused->body).object().value("message").toString();
        // Status 401 with the message "Expired" gives "Unauthorized (401): Expired"; any other
        // status reads as Forbidden. The message is filled in last, so percent signs in it are not
        // taken for placeholders. A close frame has room for 123 bytes of reason, hence the cut.
        WebSocketTransport::refuse(std::move(socket),
                                   QStringLiteral("%1 (%2): %3")
                                       .arg(refused->status == 401 ? "Unauthorized" : "Forbidden")
                                       .arg(refused->status)
                                       .arg(message)
                                       .left(100));
        return;
    }
    const QString token = queryValue(request, QStringLiteral("id"));
    HubConnection* connection = nullptr;
    // This path does not consult takeRefusal, so planned refusals affect negotiate alone.
    if (token.isEmpty()) {
        // A client that skips negotiation gets its connection here.
        connection = openConnection(request, false);
    } else {
        connection = m_registry.byToken(token);
        // A connection that already has a transport is turned away, so a second upgrade cannot
        // replace the first.
        if (!connection || connection->transport()) {
            WebSocketTransport::refuse(std::move(socket), QStringLiteral("Unknown or used connection id."));
            return;
        }
        if (connection->userId() != request.userId) {
            WebSocketTransport::refuse(std::move(socket),
                                       QStringLiteral("The connection belongs to another user."));
            return;
        }
    }
    // The connection is either newly opened or was found above without a transport.
    attach(connection, new WebSocketTransport(std::move(socket), 2 * m_service.options().hubMaxRecordBytes));
}

} // namespace nivola::devservice
