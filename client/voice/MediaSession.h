#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace nivola::voice {

struct IceServer
{
    QStringList urls;
    QString username;
    QString credential;
};

struct AudioDevice
{
    QString id;   // the sound server's name for it, what a setting stores
    QString name; // for people
};

// The two peer connections of a room, as the signalling names them.
enum class PeerTarget { Publisher = 0, Subscriber = 1 };
enum class PeerState { New, Connecting, Connected, Disconnected, Failed, Closed };

// The media of one room: a publishing and a subscribing peer connection on an engine of its own
// (threads, audio devices). Nothing of the WebRTC library shows here; every notice it gives
// arrives on the thread that made the session, queued.
class MediaSession : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QList<IceServer> iceServers;
        // Only the loopback interface: a media server on this machine (tests, local runs).
        bool loopbackOnly = false;
        QString inputDevice;  // empty: the sound server's default
        QString outputDevice; // empty: the sound server's default
    };

    explicit MediaSession(const Options& options, QObject* parent = nullptr);
    ~MediaSession() override;

    static QList<AudioDevice> inputDevices();
    static QList<AudioDevice> outputDevices();

    // Adds the microphone to the publisher; answers its track id (the add-track request's cid).
    // The publisher then needs a new offer.
    QString addMicrophone();
    void setMicrophoneMuted(bool muted);
    // Makes the publisher's offer; publisherOffer follows. An ICE restart queues the server's
    // candidates until its answer is applied, so none is bound to the old credentials.
    void negotiatePublisher(bool iceRestart = false);
    void applyPublisherAnswer(const QString& sdp);
    // Answers the server's offer on the subscriber; subscriberAnswer follows.
    void applySubscriberOffer(const QString& sdp, quint32 id);
    // `candidateInit` is the JSON of an RTCIceCandidateInit, as the signalling carries it.
    void addRemoteCandidate(PeerTarget target, const QString& candidateInit);
    // Sends on the publisher's data channel; false while it is not open.
    bool sendData(const QByteArray& packet, bool reliable);

    [[nodiscard]] PeerState state(PeerTarget target) const;
    // The SDP last set on the publisher, ours then the server's (for checks of what was agreed).
    [[nodiscard]] QString publisherSdp(bool local) const;

Q_SIGNALS:
    void publisherOffer(const QString& sdp);
    void subscriberAnswer(const QString& sdp, quint32 id);
    void localCandidate(nivola::voice::PeerTarget target, const QString& candidateInit);
    void stateChanged(nivola::voice::PeerTarget target, nivola::voice::PeerState state);
    // A remote participant's audio arrived (or went), by their sids as the server packs them.
    void remoteAudioAdded(const QString& participantSid, const QString& trackSid);
    void remoteAudioRemoved(const QString& participantSid, const QString& trackSid);
    void dataReceived(const QByteArray& packet, bool reliable);
    // Setting a description or making one failed: the room should reconnect.
    void negotiationFailed(nivola::voice::PeerTarget target, const QString& error);

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
};

} // namespace nivola::voice
