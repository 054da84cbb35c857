#pragma once

#include "../Http.h"
#include "HubDiagnostics.h"
#include "HubMethods.h"
#include "HubProtocol.h"
#include "HubRegistry.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QHttpServerResponder;
class QWebSocket;

namespace nivola::devservice {

class HubConnection;
class HubTransport;
class LongPollingTransport;
class Service;

// The chat hub at "/hubs/chat": negotiation, the three transports, the JSON hub protocol, groups
// and the events other routes send to clients.
class HubServer final : public QObject
{
    Q_OBJECT
public:
    static inline const QString kPath = QStringLiteral("/hubs/chat");

    explicit HubServer(Service& service);
    ~HubServer() override;

    // Entry points the service routes here.
    [[nodiscard]] Response negotiate(Request& request);
    // GET (event stream or poll), POST (client records) and DELETE (end) on kPath; answers now or
    // later through the responder.
    void handleTransportRequest(Request request, QHttpServerResponder&& responder);
    void acceptWebSocket(std::unique_ptr<QWebSocket> socket);
    [[nodiscard]] static bool isTransportPath(const QString& path);

    // Events to clients, as invocations without an id. Only connections past their handshake get
    // them; each answers how many connections it reached.
    int sendToGroup(const QString& group, const QString& target, const QJsonArray& arguments,
                    const QString& excludeConnectionId = {});
    int sendToGroupExceptUser(const QString& group, const QString& target, const QJsonArray& arguments,
                              const QString& excludedUserId);
    int sendToUser(const QString& userId, const QString& target, const QJsonArray& arguments);
    int sendToAll(const QString& target, const QJsonArray& arguments);
    // To every connection in any of `groups` and to every connection of the `userIds`, once each.
    int sendToGroupsAndUsers(const QStringList& groups, const QStringList& userIds, const QString& target,
                             const QJsonArray& arguments);
    // To every connection in any of `groups`, once each, whose user `admits` (asked once per user).
    int sendToGroupsWhere(const QStringList& groups, const QString& target, const QJsonArray& arguments,
                          const std::function<bool(const QString& userId)>& admits);
    // Whether the user has a connection past its handshake.
    [[nodiscard]] bool isUserConnected(const QString& userId) const;

    // Group membership that follows a change elsewhere (a member joins or leaves a server).
    void addUserToGroup(const QString& userId, const QString& group);
    void removeUserFromGroup(const QString& userId, const QString& group);
    // Takes every connection out of the groups its user may no longer be in; run after a change
    // that can take rights away (permission rules, roles, the channel layout).
    void recheckGroups();
    // Closes the connections of a session that ended, telling the clients why; answers how many.
    int closeSession(const QString& sessionId);

    [[nodiscard]] static QString serverGroup(const QString& serverId);
    [[nodiscard]] static QString channelGroup(const QString& channelId);
    [[nodiscard]] static QString conversationGroup(const QString& conversationId);

    // For tests: ends matching connections as a network failure would (every one when `userId` is
    // empty) and answers how many.
    int dropConnections(const QString& userId = {});
    [[nodiscard]] QJsonArray connectionsJson() const;
    [[nodiscard]] HubDiagnostics& diagnostics() { return m_diagnostics; }

private:
    enum class Ending { Close, Drop };

    [[nodiscard]] std::optional<Response> authenticate(Request& request);
    HubConnection* openConnection(const Request& request, bool separateToken);
    void attach(HubConnection* connection, HubTransport* transport);
    void receive(HubConnection* connection, QByteArrayView bytes);
    void handleHandshake(HubConnection* connection, const QByteArray& record);
    void handleMessage(HubConnection* connection, const QByteArray& record);
    void invoke(HubConnection* connection, const hubprotocol::Message& message);
    // Tells the client why, then closes.
    void fail(HubConnection* connection, const QString& reason);
    void end(HubConnection* connection, Ending ending);
    int deliver(const QList<HubConnection*>& connections, const QByteArray& record,
                const QString& excludeConnectionId = {}, const QString& excludedUserId = {});
    // A user whose last connection ended is offline for everyone else.
    void noteUserLeft(const QString& userId);
    void sendKeepAlives();
    void dropSilentConnections();

    Service& m_service;
    HubRegistry m_registry;
    HubMethods m_methods;
    HubDiagnostics m_diagnostics;
    // Ended long-polling transports by token, until the client's next poll learns of the end.
    QHash<QString, QPointer<LongPollingTransport>> m_endedPolls;
    QTimer m_keepAliveTimer;
    QTimer m_silenceTimer;
};

} // namespace nivola::devservice
