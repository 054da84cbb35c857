#pragma once

#include "livekit_subset.pb.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

namespace nivola::voice {

// One signalling connection to a LiveKit-compatible media server (the v0 /rtc endpoint): binary
// protobuf frames both ways, the first answer checked, pings kept and silence treated as a loss.
// It knows nothing of peer connections; the room above it decides what a loss means.
class SignalClient : public QObject
{
    Q_OBJECT
public:
    // The signal protocol level we speak: request answers for every request, no room moves.
    static constexpr int kProtocol = 15;
    static constexpr int kConnectTimeoutMs = 15000;

    enum class State { Idle, Connecting, Open, Closed };
    Q_ENUM(State)

    // Why a connection ended without our asking.
    enum class Failure {
        Refused,     // the upgrade was answered with an error status (see failed's status)
        Unreachable, // no answer at all
        TimedOut,    // no first message within the connect time-out
        BadFirst,    // the first message was neither a join nor a resume answer
        Lost,        // an open connection closed or fell silent past the ping time-out
    };
    Q_ENUM(Failure)

    explicit SignalClient(QObject* parent = nullptr);
    ~SignalClient() override;

    // The /rtc address for a server address as the chat service hands it out (ws, wss, http or
    // https, with or without a path).
    static QUrl rtcUrl(const QUrl& serverUrl, const QString& token, bool resume,
                       const QString& participantSid, int reconnectReason);

    // Opens a fresh join, or a resume of `participantSid` when it is not empty.
    void open(const QUrl& serverUrl, const QString& token, const QString& participantSid = {},
              int reconnectReason = 0);
    // Sends a request; dropped (false) unless the connection is open.
    bool send(const livekit::SignalRequest& request);
    // Tells the server we leave, then closes. Quiet: no failure follows.
    void leave();
    // Closes without a word to the server (the room above gives up or starts over). Quiet.
    void abort();

    [[nodiscard]] State state() const { return m_state; }
    // Milliseconds of the last ping round trip, -1 before the first.
    [[nodiscard]] int rttMs() const { return m_rttMs; }

Q_SIGNALS:
    // The first message: a join answer on a fresh join, a reconnect answer on a resume.
    void joined(const livekit::JoinResponse& join);
    void resumed(const livekit::ReconnectResponse& reconnect);
    // Every later message (pongs excepted).
    void message(const livekit::SignalResponse& response);
    // The connection is over without our asking. `status` is the upgrade's HTTP status when the
    // server refused it, `text` its reason for people; a leave as first message is Refused too,
    // with `leaveReason` set.
    void failed(nivola::voice::SignalClient::Failure failure, int status, const QString& text,
                int leaveReason);

private:
    void onBinary(const QByteArray& frame);
    void onDisconnected();
    void fail(Failure failure, int status, const QString& text, int leaveReason = 0);
    void validateRefusal();
    void sendPing();
    void armPingTimeout();
    void reset();

    QWebSocket* m_socket = nullptr;
    // The validate request of the attempt under way; an attempt's reset ends it, so its answer
    // never speaks for a later attempt.
    QPointer<QNetworkReply> m_validation;
    quint64 m_attempt = 0;
    QNetworkAccessManager m_network;
    QUrl m_url;
    State m_state = State::Idle;
    bool m_first = true;
    bool m_resume = false;
    bool m_validating = false;
    QTimer m_connectTimer;
    QTimer m_pingTimer;
    QTimer m_pingTimeout;
    int m_pingTimeoutMs = 15000;
    int m_rttMs = -1;
};

} // namespace nivola::voice
