/*
 * Runs the hub's connections from opening to end and sends events to chosen audiences. Bytes from
 * a transport go through receive(), which cuts them into records; the first must be the handshake,
 * later ones are messages, and invocations go on to HubMethods. The send methods differ in how
 * they pick connections and all meet in deliver(). Outside the destructor, a connection finishes
 * through end(), which marks it, unregisters it, releases its transport and defers its deletion.
 * Two timers send pings and drop silent clients.
 */
#include "HubServer.h"

#include "../Crypto.h"
#include "../Friendships.h"
#include "../Service.h"
#include "HubConnection.h"
#include "LongPollingTransport.h"
#include "Visibility.h"

#include <QLoggingCategory>

#include <algorithm>

namespace nivola::devservice {

Q_LOGGING_CATEGORY(lcHub, "devservice.hub")

HubServer::HubServer(Service& service) : m_service(service), m_methods(service.db(), m_registry, *this)
{
    const ServiceOptions& options = service.options();
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &HubServer::sendKeepAlives);
    m_keepAliveTimer.start(options.hubKeepAliveMs);
    connect(&m_silenceTimer, &QTimer::timeout, this, &HubServer::dropSilentConnections);
    // Silence is checked four times per timeout, within bounds: 30000 ms gives 7500, cut to 1000,
    // and 100 ms gives 25, raised to 50. A silent client is thus dropped up to about one interval
    // late.
    m_silenceTimer.start(std::clamp(options.hubClientTimeoutMs / 4, 50, 1000));
}

HubServer::~HubServer()
{
    // Connections go first, while the registry they are listed in still exists.
    const QList<HubConnection*> connections = m_registry.all();
    for (HubConnection* connection : connections) {
        connection->markEnded();
        m_registry.remove(connection);
        delete connection;
    }
}

// Without separateToken the token clients use equals the connection id; with it a second random
// value is drawn. The connection is registered at once, but deliver() passes over it until its
// handshake is done.
HubConnection* HubServer::openConnection(const Request& request, bool separateToken)
{
    const auto randomId = [] { return QString::fromLatin1(crypto::base64Url(crypto::randomBytes(16))); };
    const QString id = randomId();
    auto* connection = new HubConnection(id, separateToken ? randomId() : id, request.userId,
                                         request.sessionId, m_service.options().hubMaxRecordBytes, this);
    m_registry.add(connection);
    return connection;
}

void HubServer::attach(HubConnection* connection, HubTransport* transport)
{
    // The connection is the context object, so both links vanish when it is deleted and the
    // captured pointer is not used afterwards.
    connect(transport, &HubTransport::received, connection,
            [this, connection](const QByteArray& bytes) { receive(connection, bytes); });
    connect(transport, &HubTransport::lost, connection,
            [this, connection] { end(connection, Ending::Drop); });
    connection->attach(transport);
    connection->touch();
}

void HubServer::receive(HubConnection* connection, QByteArrayView bytes)
{
    // Deletion is deferred, so bytes may still arrive for a connection that has already ended.
    if (connection->isEnded())
        return;
    connection->touch();
    const auto records = connection->reader().feed(bytes);
    if (!records) {
        fail(connection,
             QStringLiteral("A record is larger than %1 bytes.").arg(m_service.options().hubMaxRecordBytes));
        return;
    }
    // One chunk may hold the handshake and messages, so the state is read anew for each record. A
    // Close message or a refused handshake ends the connection midway, and the records after it
    // are dropped.
    for (const QByteArray& record : *records) {
        if (connection->isEnded())
            return;
        if (connection->handshakeCompleted())
            handleMessage(connection, record);
        else
            handleHandshake(connection, record);
    }
}

void HubServer::handleHandshake(HubConnection* connection, const QByteArray& record)
{
    QString error;
    const auto handshake = hubprotocol::parseHandshake(record, &error);
    // The parser fills `error` when it fails, so an empty text after these checks means
    // acceptance. The version is looked at only for 'json': another protocol with version 2 is
    // refused for its name.
    if (handshake && handshake->protocol != QLatin1String("json"))
        error = QStringLiteral("The protocol '%1' is not supported.").arg(handshake->protocol);
    else if (handshake && handshake->version != 1)
        error = QStringLiteral("The server does not support version %1 of the 'json' protocol.")
                    .arg(handshake->version);
    if (!error.isEmpty()) {
        // Sent before end(), which detaches the transport.
        connection->send(hubprotocol::handshakeRefused(error));
        end(connection, Ending::Close);
        return;
    }
    connection->completeHandshake();
    connection->send(hubprotocol::handshakeAccepted());
}

void HubServer::handleMessage(HubConnection* connection, const QByteArray& record)
{
    QString error;
    const auto message = hubprotocol::parseMessage(record, &error);
    if (!message) {
        // A malformed message costs the client the connection, unlike a refused method call, which
        // is only answered with an error.
        fail(connection, error);
        return;
    }
    switch (hubprotocol::MessageType(message->type)) {
    case hubprotocol::MessageType::Invocation:
        invoke(connection, *message);
        break;
    case hubprotocol::MessageType::StreamInvocation:
        if (message->invocationId)
            connection->send(hubprotocol::completionError(
                *message->invocationId, QStringLiteral("Streaming hub methods are not supported.")));
        break;
    case hubprotocol::MessageType::Close:
        end(connection, Ending::Close);
        break;
    default:
        // Pings only show liveness, which receiving already noted; other kinds need no answer.
        break;
    }
}

void HubServer::invoke(HubConnection* connection, const hubprotocol::Message& message)
{
    const HubCallResult result = m_methods.invoke(*connection, message.target, message.arguments);
    // Logged before the reply is decided, so a refusal without an invocation id still leaves a
    // trace.
    m_diagnostics.logInvocation(
        {{"connectionId", connection->id()},
         {"userId", connection->userId()},
         {"method", message.target},
         {"arguments", message.arguments},
         {"invocationId", message.invocationId ? QJsonValue(*message.invocationId) : QJsonValue()},
         {"error", result.succeeded() ? QJsonValue() : QJsonValue(result.error)}});
    if (!message.invocationId || connection->isEnded())
        return;
    connection->send(result.succeeded() ? hubprotocol::completion(*message.invocationId, result.result)
                                        : hubprotocol::completionError(*message.invocationId, result.error));
}

void HubServer::fail(HubConnection* connection, const QString& reason)
{
    qCInfo(lcHub) << "closing" << connection->id() << "after a protocol error:" << reason;
    connection->send(hubprotocol::close(QStringLiteral("Connection closed with an error. ") + reason));
    end(connection, Ending::Close);
}

void HubServer::end(HubConnection* connection, Ending ending)
{
    if (connection->isEnded())
        return;
    // Marked first so that a nested call returns at the check above.
    connection->markEnded();
    m_registry.remove(connection);
    // A connection that never finished its handshake did not count as presence, so its end changes
    // none.
    if (connection->handshakeCompleted())
        noteUserLeft(connection->userId());
    if (HubTransport* transport = connection->detach()) {
        // The transport finishes on its own: a close handshake, the poll that learns of the end.
        transport->setParent(this);
        // The token is no longer found in the registry, so an ended poll stays reachable by it
        // here.
        if (auto* poll = qobject_cast<LongPollingTransport*>(transport))
            m_endedPolls.insert(connection->token(), poll);
        if (ending == Ending::Close)
            transport->close();
        else
            transport->drop();
    }
    // Not deleted directly, because receive() further up the call chain still asks this object
    // whether it has ended.
    connection->deleteLater();
}

// Returns how many connections the record was handed to, not how many clients got it. An empty
// excludedUserId excludes nobody. Connections before their handshake are skipped, as their client
// still waits for the handshake reply.
int HubServer::deliver(const QList<HubConnection*>& connections, const QByteArray& record,
                       const QString& excludeConnectionId, const QString& excludedUserId)
{
    int count = 0;
    for (HubConnection* connection : connections) {
        if (!connection->handshakeCompleted() || connection->isEnded() ||
            connection->id() == excludeConnectionId ||
            (!excludedUserId.isEmpty() && connection->userId() == excludedUserId))
            continue;
        connection->send(record);
        ++count;
    }
    return count;
}

int HubServer::sendToGroup(const QString& group, const QString& target, const QJsonArray& arguments,
                           const QString& excludeConnectionId)
{
    return deliver(m_registry.inGroup(group), hubprotocol::invocation(target, arguments),
                   excludeConnectionId);
}

int HubServer::sendToGroupExceptUser(const QString& group, const QString& target, const QJsonArray& arguments,
                                     const QString& excludedUserId)
{
    return deliver(m_registry.inGroup(group), hubprotocol::invocation(target, arguments), {}, excludedUserId);
}

int HubServer::sendToUser(const QString& userId, const QString& target, const QJsonArray& arguments)
{
    return deliver(m_registry.ofUser(userId), hubprotocol::invocation(target, arguments));
}

int HubServer::sendToAll(const QString& target, const QJsonArray& arguments)
{
    return deliver(m_registry.all(), hubprotocol::invocation(target, arguments));
}

int HubServer::sendToGroupsAndUsers(const QStringList& groups, const QStringList& userIds,
                                    const QString& target, const QJsonArray& arguments)
{
    // Collected first so that a connection reached both by user and by group, or through two
    // groups, gets the event once.
    QList<HubConnection*> audience;
    for (const QString& userId : userIds) {
        for (HubConnection* connection : m_registry.ofUser(userId)) {
            if (!audience.contains(connection))
                audience.append(connection);
        }
    }
    for (const QString& group : groups) {
        for (HubConnection* connection : m_registry.inGroup(group)) {
            if (!audience.contains(connection))
                audience.append(connection);
        }
    }
    return deliver(audience, hubprotocol::invocation(target, arguments));
}

int HubServer::sendToGroupsWhere(const QStringList& groups, const QString& target,
                                 const QJsonArray& arguments,
                                 const std::function<bool(const QString& userId)>& admits)
{
    // Answers are remembered per user: someone with three connections in two groups costs one call
    // of admits(). A refused connection comes up again in the next group and is turned away from
    // this map.
    QHash<QString, bool> admitted;
    QList<HubConnection*> audience;
    for (const QString& group : groups) {
        for (HubConnection* connection : m_registry.inGroup(group)) {
            if (audience.contains(connection))
                continue;
            auto known = admitted.constFind(connection->userId());
            if (known == admitted.cend())
                known = admitted.insert(connection->userId(), admits(connection->userId()));
            if (*known)
                audience.append(connection);
        }
    }
    return deliver(audience, hubprotocol::invocation(target, arguments));
}

void HubServer::noteUserLeft(const QString& userId)
{
    // Later, not inside the caller's walk over the connections; and only if no new connection of
    // the user came meanwhile (a client reconnecting opens its new connection first).
    QMetaObject::invokeMethod(
        this,
        [this, userId] {
            if (!isUserConnected(userId))
                setUserPresence(m_service, userId, QStringLiteral("offline"));
        },
        Qt::QueuedConnection);
}

bool HubServer::isUserConnected(const QString& userId) const
{
    const QList<HubConnection*> connections = m_registry.ofUser(userId);
    return std::any_of(connections.begin(), connections.end(), [](const HubConnection* connection) {
        return connection->handshakeCompleted() && !connection->isEnded();
    });
}

// Reaches only the connections open now and makes no access check itself; a connection opened
// later has to join on its own.
void HubServer::addUserToGroup(const QString& userId, const QString& group)
{
    for (HubConnection* connection : m_registry.ofUser(userId))
        m_registry.join(connection, group);
}

void HubServer::removeUserFromGroup(const QString& userId, const QString& group)
{
    for (HubConnection* connection : m_registry.ofUser(userId))
        m_registry.leave(connection, group);
}

// Needed after access changes: the join methods check access once, and sendToGroup() does not ask
// again.
void HubServer::recheckGroups()
{
    for (HubConnection* connection : m_registry.all()) {
        // A copy, because leave() edits the connection's set. The outer list can be walked
        // directly, since leave() does not touch it.
        const QSet<QString> groups = connection->groups();
        for (const QString& group : groups) {
            if (!mayBeInGroup(m_service.db(), connection->userId(), group))
                m_registry.leave(connection, group);
        }
    }
}

int HubServer::closeSession(const QString& sessionId)
{
    // Otherwise an empty id would match connections that carry no session.
    if (sessionId.isEmpty())
        return 0;
    int count = 0;
    // A copy, since end() removes connections from the registry's list during the walk.
    const QList<HubConnection*> connections = m_registry.all();
    for (HubConnection* connection : connections) {
        if (connection->sessionId() != sessionId)
            continue;
        // Before the handshake the client would take the first record for the handshake reply, so
        // none is sent.
        if (connection->handshakeCompleted())
            connection->send(hubprotocol::close(QStringLiteral("The session has ended.")));
        end(connection, Ending::Close);
        ++count;
    }
    return count;
}

// The prefixes keep ids of different kinds apart. recheckGroups() hands mayBeInGroup() just the
// finished name, so a changed prefix must be checked against that function too.
QString HubServer::serverGroup(const QString& serverId)
{
    return QStringLiteral("server:") + serverId;
}

QString HubServer::channelGroup(const QString& channelId)
{
    return QStringLiteral("channel:") + channelId;
}

QString HubServer::conversationGroup(const QString& conversationId)
{
    return QStringLiteral("conversation:") + conversationId;
}

int HubServer::dropConnections(const QString& userId)
{
    // An empty userId means all users. The list is a copy, so its size still tells the number
    // after end() has taken the connections out of the registry.
    const QList<HubConnection*> connections = userId.isEmpty() ? m_registry.all() : m_registry.ofUser(userId);
    for (HubConnection* connection : connections)
        end(connection, Ending::Drop);
    return int(connections.size());
}

QJsonArray HubServer::connectionsJson() const
{
    QJsonArray array;
    for (const HubConnection* connection : m_registry.all()) {
        QStringList groups(connection->groups().cbegin(), connection->groups().cend());
        groups.sort();
        // A connection may have no transport; it then shows null and holds no poll.
        const HubTransport* transport = connection->transport();
        array.append(QJsonObject{
            {"connectionId", connection->id()},
            {"userId", connection->userId()},
            {"transport", transport ? QJsonValue(transportName(transport->kind())) : QJsonValue()},
            {"handshakeCompleted", connection->handshakeCompleted()},
            {"groups", QJsonArray::fromStringList(groups)},
            {"holdsPoll", transport && transport->holdsClientRequest()},
        });
    }
    return array;
}

void HubServer::sendKeepAlives()
{
    deliver(m_registry.all(), hubprotocol::ping());
}

void HubServer::dropSilentConnections()
{
    const int timeoutMs = m_service.options().hubClientTimeoutMs;
    const QList<HubConnection*> connections = m_registry.all();
    for (HubConnection* connection : connections) {
        const HubTransport* transport = connection->transport();
        // A held poll is the client waiting; its silence starts when the poll is answered.
        if (transport && transport->holdsClientRequest()) {
            connection->touch();
            continue;
        }
        // Exactly the limit is still accepted: with 30000 ms, 30000 stays and 30001 goes.
        if (connection->silentForMs() <= timeoutMs)
            continue;
        // Unlike the close record of closeSession(), this one allows the client to reconnect.
        if (connection->handshakeCompleted())
            connection->send(hubprotocol::close(
                QStringLiteral("Server timeout elapsed without receiving a message from the client."), true));
        end(connection, Ending::Close);
    }
    // Drops entries whose transport is gone, so the map does not keep growing.
    m_endedPolls.removeIf([](const auto& entry) { return entry.value().isNull(); });
}

} // namespace nivola::devservice
