#pragma once

#include "client/voice/MediaSession.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace livekit {
class JoinResponse;
class ParticipantInfo;
class SignalResponse;
} // namespace livekit

namespace nivola::voice {

class SignalClient;

// A remote person in the room as the client shows them.
struct RoomParticipant
{
    QString sid;
    QString identity; // our user id
    QString name;
    bool microphoneMuted = true;
    bool hasAudio = false; // their audio reached us
    bool speaking = false;
    float level = 0;
};

// One voice room on a LiveKit-compatible server: signalling, the two peer connections and the
// room's people. It publishes the microphone, resumes after a signalling drop and joins afresh
// when a resume cannot be made; it ends with a reason.
class Room : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Connected, Reconnecting, Disconnected };
    Q_ENUM(State)
    // Why the room ended.
    enum class EndReason {
        Left,
        Refused,
        Unreachable,
        TimedOut,
        Removed,
        DuplicateSession,
        RoomClosed,
        Lost
    };
    Q_ENUM(EndReason)

    static constexpr int kConnectTimeoutMs = 15000;

    explicit Room(QObject* parent = nullptr);
    ~Room() override;

    struct Devices
    {
        QString input;
        QString output;
    };
    void setDevices(const Devices& devices) { m_devices = devices; }

    // Joins with a grant of the chat service: the server's address and a token for it.
    void join(const QUrl& url, const QString& token);
    void leave();
    void setMicrophoneMuted(bool muted);
    // Sends bytes to everyone in the room (or the identities named) over the data channel;
    // false while it is not open.
    bool sendData(const QByteArray& payload, const QString& topic, bool reliable = true,
                  const QStringList& to = {});
    // Drops the signalling connection as a network fault would: the room resumes.
    void dropSignalling();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] QString localSid() const { return m_localSid; }
    [[nodiscard]] QString localIdentity() const { return m_localIdentity; }
    [[nodiscard]] bool microphoneMuted() const { return m_muted; }
    [[nodiscard]] QList<RoomParticipant> participants() const { return m_participants.values(); }
    [[nodiscard]] int resumeCount() const { return m_resumes; }
    [[nodiscard]] int rejoinCount() const { return m_rejoins; }
    [[nodiscard]] MediaSession* media() const { return m_media.get(); }

Q_SIGNALS:
    void stateChanged(nivola::voice::Room::State state);
    void participantsChanged();
    void speakersChanged();
    void ended(nivola::voice::Room::EndReason reason, const QString& text);
    // Bytes from another participant; the sender is stamped by the server, not claimed.
    void dataReceived(const QString& senderIdentity, const QString& topic, const QByteArray& payload);

private:
    void setState(State state);
    void onJoined(const livekit::JoinResponse& join);
    void onMessage(const livekit::SignalResponse& message);
    void onSignalFailed(int failure, int status, const QString& text, int leaveReason);
    void updateParticipant(const livekit::ParticipantInfo& info);
    void startMedia(const QList<IceServer>& iceServers);
    void connectMedia();
    void sendTrickle(PeerTarget target, const QString& candidate);
    void resume();
    void rejoin();
    void end(EndReason reason, const QString& text);
    void armConnectTimer();

    std::unique_ptr<SignalClient> m_signal;
    std::unique_ptr<MediaSession> m_media;
    QUrl m_url;
    QString m_token;
    Devices m_devices;
    State m_state = State::Idle;
    QString m_localSid;
    QString m_localIdentity;
    QString m_micCid;
    QString m_micSid;
    bool m_muted = false;
    bool m_publisherConnectedOnce = false;
    QHash<QString, RoomParticipant> m_participants; // by sid
    QTimer m_connectTimer;
    bool m_retried = false;
    int m_resumes = 0;
    int m_rejoins = 0;
    quint32 m_offerId = 0;
    quint32 m_dataSequence = 0;
};

} // namespace nivola::voice
