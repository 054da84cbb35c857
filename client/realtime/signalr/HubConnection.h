#pragma once

#include "HubProtocol.h"
#include "Transport.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace nivola::signalr {

class HubClock;
class Latch;

enum class HubConnectionState { Disconnected, Connecting, Connected, Disconnecting, Reconnecting };

struct HubConnectionOptions
{
    QUrl url;
    // Consulted before negotiating and before every reconnection; an empty token is sent as none.
    std::function<QCoro::Task<QString>()> accessTokenFactory;
    // Delays before each automatic reconnection attempt; empty: no automatic reconnection.
    QList<int> reconnectDelaysMs;
    int keepAliveIntervalMs = 15000;
    int serverTimeoutMs = 30000;
    int handshakeTimeoutMs = 15000;
    // How long one negotiation request, and the opening of one transport, may take before the
    // attempt counts as failed; a hub that does not answer must not hold up the reconnect delays.
    int negotiateTimeoutMs = 10000;
    int transportOpenTimeoutMs = 10000;
    // Transports to try, in the protocol's order (WebSockets, Server-Sent Events, long polling).
    int transports = int(TransportKind::WebSockets) | int(TransportKind::ServerSentEvents) |
                     int(TransportKind::LongPolling);
    qsizetype maxRecordBytes = 4 * 1024 * 1024;
    // Null: real time.
    HubClock* clock = nullptr;
};

struct InvocationResult
{
    QJsonValue result;
    std::optional<QString> error;
    [[nodiscard]] bool ok() const { return !error; }
};

// A client of a hub speaking the SignalR JSON hub protocol: negotiation, the three transports,
// handshake, invocations and completions, keep-alive, server time-out and automatic
// reconnection. Single-threaded; everything runs on the owner's event loop.
class HubConnection : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QJsonArray& arguments)>;

    explicit HubConnection(HubConnectionOptions options, QObject* parent = nullptr);
    ~HubConnection() override;

    [[nodiscard]] HubConnectionState state() const { return m_state; }
    [[nodiscard]] QString connectionId() const { return m_connectionId; }
    // The transport in use, when connected.
    [[nodiscard]] std::optional<TransportKind> transport() const;

    // Nothing on success, otherwise the failure (it mentions "Status code '401'" and
    // "Unauthorized" when the hub refused the token). Only from Disconnected.
    [[nodiscard]] QCoro::Task<std::optional<QString>> start();
    // Ends the connection, or a start or reconnection in progress, at once.
    void stop();

    // Calls a hub method and waits for its completion.
    [[nodiscard]] QCoro::Task<InvocationResult> invoke(QString method, QJsonArray arguments = {});
    // Calls a hub method without waiting for any result; false when not connected.
    bool send(const QString& method, const QJsonArray& arguments = {});

    // Handlers of a method the hub invokes on the client; several may share a method.
    void on(const QString& method, Handler handler);

signals:
    void stateChanged(nivola::signalr::HubConnectionState state);
    // The connection was lost and automatic reconnection begins.
    void reconnecting(const QString& error);
    void reconnected(const QString& connectionId);
    // The connection ended for good: stopped, refused, or out of reconnection attempts.
    void closed(const QString& error);

private:
    struct Negotiation
    {
        QUrl url;
        QString accessToken;
        QString connectionId;
        QString connectionToken;
        QList<TransportKind> transports;
    };
    struct PendingInvocation;
    // A time limit on one step of connecting; the step marks it settled when it ends in time.
    struct Deadline
    {
        bool settled = false;
        bool expired = false;
    };

    [[nodiscard]] QCoro::Task<std::optional<QString>> connectOnce(quint64 run);
    [[nodiscard]] QCoro::Task<std::variant<Negotiation, QString>> negotiate(QUrl url, QString token);
    [[nodiscard]] QCoro::Task<std::optional<QString>> openTransport(TransportKind kind,
                                                                    Negotiation negotiation, quint64 run);
    [[nodiscard]] QCoro::Task<std::optional<QString>> handshake();
    // Runs `expire` after `timeoutMs` on the connection's clock unless the step settled first.
    [[nodiscard]] std::shared_ptr<Deadline> startDeadline(int timeoutMs, std::function<void()> expire);
    QCoro::Task<> reconnect(QString error, quint64 run);
    void setState(HubConnectionState state);
    void onReceived(const QByteArray& data);
    void dispatch(const HubMessage& message);
    void onTransportClosed(Transport* transport, const QString& error);
    // Drops the current transport because of `error`; reconnects when `allowReconnect`.
    void loseConnection(const QString& error, bool allowReconnect = true);
    void releaseTransport();
    void failPendingInvocations(const QString& error);
    void write(const QByteArray& record);
    void scheduleKeepAlive();
    void scheduleServerTimeout();

    HubConnectionOptions m_options;
    std::unique_ptr<HubClock> m_ownClock;
    HubClock* m_clock = nullptr;
    QNetworkAccessManager m_network;
    HubConnectionState m_state = HubConnectionState::Disconnected;
    // Bumped by every start and stop, so coroutines from an earlier run notice they are stale.
    quint64 m_run = 0;
    QPointer<Transport> m_transport;
    // Timers of keep-alive and time-out hang off this, so they die with the transport.
    QPointer<QObject> m_transportTimers;
    RecordSplitter m_splitter;
    QPointer<Latch> m_handshake;
    // The negotiation and the transport opening under way, so that a stop can cut them short.
    QPointer<QNetworkReply> m_negotiation;
    QPointer<Transport> m_opening;
    // The wait before a reconnection attempt, cut short when the run ends so that the waiting
    // coroutine finishes instead of staying suspended until its timer (or for good).
    QPointer<Latch> m_reconnectDelay;
    std::optional<QString> m_handshakeError;
    bool m_handshakeDone = false;
    QString m_connectionId;
    qint64 m_lastSentMs = 0;
    qint64 m_lastReceivedMs = 0;
    quint64 m_nextInvocationId = 0;
    QHash<QString, std::shared_ptr<PendingInvocation>> m_pending;
    QHash<QString, QList<Handler>> m_handlers;
};

} // namespace nivola::signalr
