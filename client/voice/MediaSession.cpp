// WebRTC first: Qt's keyword macros break its sigslot header (the target also sets QT_NO_KEYWORDS).
#include "api/audio_codecs/audio_decoder_factory_template.h"
#include "api/audio_codecs/audio_encoder_factory_template.h"
#include "api/audio_codecs/opus/audio_decoder_opus.h"
#include "api/audio_codecs/opus/audio_encoder_opus.h"
#include "api/create_peerconnection_factory.h"
#include "api/jsep.h"
#include "api/peer_connection_interface.h"
#include "api/video_codecs/builtin_video_decoder_factory.h"
#include "api/video_codecs/builtin_video_encoder_factory.h"
#include "client/voice/PulseAudioDevice.h"
#include "p2p/base/basic_packet_socket_factory.h"
#include "p2p/client/basic_port_allocator.h"
#include "rtc_base/checks.h"
#include "rtc_base/logging.h"
#include "rtc_base/network.h"
#include "rtc_base/thread.h"

#include "client/voice/MediaSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QUuid>

#include <memory>
#include <mutex>

static_assert(RTC_DCHECK_IS_ON, "WebRTC code must be built without NDEBUG to match libtg_owt.a");

namespace nivola::voice {

namespace {

// Only 127.0.0.1: candidates a media server on this machine can reach, and no others.
class LoopbackNetworkManager : public rtc::NetworkManagerBase
{
public:
    void StartUpdating() override
    {
        auto network = std::make_unique<rtc::Network>("lo", "loopback", rtc::IPAddress(INADDR_LOOPBACK), 8,
                                                      rtc::ADAPTER_TYPE_LOOPBACK);
        network->AddIP(rtc::InterfaceAddress(rtc::IPAddress(INADDR_LOOPBACK)));
        std::vector<std::unique_ptr<rtc::Network>> list;
        list.push_back(std::move(network));
        bool changed = false;
        MergeNetworkList(std::move(list), &changed);
        SignalNetworksChanged();
    }
    void StopUpdating() override {}
};

PeerState toState(webrtc::PeerConnectionInterface::PeerConnectionState state)
{
    using S = webrtc::PeerConnectionInterface::PeerConnectionState;
    switch (state) {
    case S::kNew:
        return PeerState::New;
    case S::kConnecting:
        return PeerState::Connecting;
    case S::kConnected:
        return PeerState::Connected;
    case S::kDisconnected:
        return PeerState::Disconnected;
    case S::kFailed:
        return PeerState::Failed;
    case S::kClosed:
        return PeerState::Closed;
    }
    return PeerState::New;
}

QString candidateJson(const webrtc::IceCandidateInterface* candidate)
{
    std::string sdp;
    candidate->ToString(&sdp);
    const QJsonObject init{{"candidate", QString::fromStdString(sdp)},
                           {"sdpMid", QString::fromStdString(candidate->sdp_mid())},
                           {"sdpMLineIndex", candidate->sdp_mline_index()}};
    return QString::fromUtf8(QJsonDocument(init).toJson(QJsonDocument::Compact));
}

class CreateObserver : public webrtc::CreateSessionDescriptionObserver
{
public:
    using Done = std::function<void(std::unique_ptr<webrtc::SessionDescriptionInterface>, std::string)>;
    explicit CreateObserver(Done done) : m_done(std::move(done)) {}
    void OnSuccess(webrtc::SessionDescriptionInterface* desc) override
    {
        m_done(std::unique_ptr<webrtc::SessionDescriptionInterface>(desc), {});
    }
    void OnFailure(webrtc::RTCError error) override { m_done(nullptr, error.message()); }

private:
    Done m_done;
};

class SetLocalObserver : public webrtc::SetLocalDescriptionObserverInterface
{
public:
    explicit SetLocalObserver(std::function<void(webrtc::RTCError)> done) : m_done(std::move(done)) {}
    void OnSetLocalDescriptionComplete(webrtc::RTCError error) override { m_done(std::move(error)); }

private:
    std::function<void(webrtc::RTCError)> m_done;
};

class SetRemoteObserver : public webrtc::SetRemoteDescriptionObserverInterface
{
public:
    explicit SetRemoteObserver(std::function<void(webrtc::RTCError)> done) : m_done(std::move(done)) {}
    void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override { m_done(std::move(error)); }

private:
    std::function<void(webrtc::RTCError)> m_done;
};

// Where the engine's threads hand their notices: the session while it lives. Its destructor
// detaches it first, under the lock, so no notice is posted to a session being destroyed.
struct SessionRelay
{
    std::mutex mutex;
    MediaSession* session = nullptr;

    template <typename F>
    void post(F&& f)
    {
        std::lock_guard lock(mutex);
        if (session)
            QMetaObject::invokeMethod(session, std::forward<F>(f), Qt::QueuedConnection);
    }
    void detach()
    {
        std::lock_guard lock(mutex);
        session = nullptr;
    }
};

} // namespace

// One peer connection with its observer. Its callbacks come on the signalling thread and are
// handed to the session's thread as they are.
struct Peer : public webrtc::PeerConnectionObserver, public webrtc::DataChannelObserver
{
    PeerTarget target;
    MediaSession* session = nullptr; // only dereferenced on the session's thread
    std::shared_ptr<SessionRelay> relay;
    // Set and released on the signalling thread; null once the session is closing.
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> pc;
    // Candidates from the server held back until they can be bound to the right credentials.
    // Read and written on the signalling thread only.
    bool holdCandidates = true;
    std::vector<std::unique_ptr<webrtc::IceCandidateInterface>> held;
    std::vector<rtc::scoped_refptr<webrtc::DataChannelInterface>> channels;
    PeerState state = PeerState::New;

    template <typename F>
    void post(F&& f)
    {
        relay->post(std::forward<F>(f));
    }

    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface> channel) override
    {
        // Observed here, before it can deliver: nothing is lost.
        channel->RegisterObserver(this);
        channels.push_back(channel);
    }
    void OnRenegotiationNeeded() override {}
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
    void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override
    {
        const QString json = candidateJson(candidate);
        const PeerTarget t = target;
        MediaSession* s = session;
        post([s, t, json] { Q_EMIT s->localCandidate(t, json); });
    }
    void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState newState) override
    {
        const PeerState mapped = toState(newState);
        const PeerTarget t = target;
        MediaSession* s = session;
        post([this, s, t, mapped] {
            state = mapped;
            Q_EMIT s->stateChanged(t, mapped);
        });
    }
    void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override
    {
        auto receiver = transceiver->receiver();
        if (receiver->media_type() != cricket::MEDIA_TYPE_AUDIO)
            return;
        const auto ids = receiver->stream_ids();
        const QString stream = ids.empty() ? QString() : QString::fromStdString(ids.front());
        // The server packs "<participant sid>|<track sid>" into the stream id.
        const QString participant = stream.section(QLatin1Char('|'), 0, 0);
        QString track = stream.section(QLatin1Char('|'), 1);
        if (!track.startsWith(QLatin1String("TR")))
            track = QString::fromStdString(receiver->track()->id());
        MediaSession* s = session;
        post([s, participant, track] { Q_EMIT s->remoteAudioAdded(participant, track); });
    }
    void OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) override
    {
        const auto ids = receiver->stream_ids();
        const QString stream = ids.empty() ? QString() : QString::fromStdString(ids.front());
        const QString participant = stream.section(QLatin1Char('|'), 0, 0);
        QString track = stream.section(QLatin1Char('|'), 1);
        if (!track.startsWith(QLatin1String("TR")))
            track = QString::fromStdString(receiver->id());
        MediaSession* s = session;
        post([s, participant, track] { Q_EMIT s->remoteAudioRemoved(participant, track); });
    }

    // Data channel notices (we observe every channel of this peer).
    void OnStateChange() override {}
    void OnMessage(const webrtc::DataBuffer& buffer) override
    {
        const QByteArray bytes(reinterpret_cast<const char*>(buffer.data.data()),
                               qsizetype(buffer.data.size()));
        MediaSession* s = session;
        // The server's lossy channel is unordered: that is how we tell them apart here.
        post([s, bytes] { Q_EMIT s->dataReceived(bytes, true); });
    }

    void flushHeld()
    {
        holdCandidates = false;
        if (!pc) {
            held.clear();
            return;
        }
        for (auto& candidate : held)
            pc->AddIceCandidate(std::move(candidate), [](webrtc::RTCError) {});
        held.clear();
    }
};

struct MediaSession::Engine
{
    std::shared_ptr<SessionRelay> relay = std::make_shared<SessionRelay>();
    std::unique_ptr<rtc::Thread> network;
    std::unique_ptr<rtc::Thread> worker;
    std::unique_ptr<rtc::Thread> signaling;
    rtc::scoped_refptr<PulseAudioDevice> adm;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory;
    std::unique_ptr<rtc::NetworkManager> networkManager;
    std::unique_ptr<rtc::PacketSocketFactory> socketFactory;
    Peer publisher;
    Peer subscriber;
    rtc::scoped_refptr<webrtc::AudioTrackInterface> microphone;
    rtc::scoped_refptr<webrtc::DataChannelInterface> reliable;
    rtc::scoped_refptr<webrtc::DataChannelInterface> lossy;
    bool restarting = false;
    QString publisherLocalSdp;
    QString publisherRemoteSdp;
};

MediaSession::MediaSession(const Options& options, QObject* parent) : QObject(parent), m_engine(new Engine)
{
    static const bool quiet = [] {
        rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
        return true;
    }();
    Q_UNUSED(quiet);
    Engine& e = *m_engine;
    e.network = rtc::Thread::CreateWithSocketServer();
    e.network->SetName("voice-network", nullptr);
    e.network->Start();
    e.worker = rtc::Thread::Create();
    e.worker->SetName("voice-worker", nullptr);
    e.worker->Start();
    e.signaling = rtc::Thread::Create();
    e.signaling->SetName("voice-signaling", nullptr);
    e.signaling->Start();

    e.worker->BlockingCall([&] {
        e.adm = rtc::make_ref_counted<PulseAudioDevice>();
        e.adm->setDevices(options.inputDevice.toStdString(), options.outputDevice.toStdString());
    });
    e.factory =
        webrtc::CreatePeerConnectionFactory(e.network.get(), e.worker.get(), e.signaling.get(), e.adm,
                                            webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus>(),
                                            webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus>(),
                                            webrtc::CreateBuiltinVideoEncoderFactory(),
                                            webrtc::CreateBuiltinVideoDecoderFactory(), nullptr, nullptr);

    webrtc::PeerConnectionInterface::RTCConfiguration config;
    config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
    config.bundle_policy = webrtc::PeerConnectionInterface::kBundlePolicyMaxBundle;
    config.rtcp_mux_policy = webrtc::PeerConnectionInterface::kRtcpMuxPolicyRequire;
    config.continual_gathering_policy = webrtc::PeerConnectionInterface::GATHER_CONTINUALLY;
    for (const IceServer& server : options.iceServers) {
        webrtc::PeerConnectionInterface::IceServer ice;
        for (const QString& url : server.urls)
            ice.urls.push_back(url.toStdString());
        ice.username = server.username.toStdString();
        ice.password = server.credential.toStdString();
        config.servers.push_back(ice);
    }

    if (options.loopbackOnly) {
        webrtc::PeerConnectionFactoryInterface::Options factoryOptions;
        factoryOptions.network_ignore_mask = 0;
        e.factory->SetOptions(factoryOptions);
        e.network->BlockingCall([&] {
            e.networkManager = std::make_unique<LoopbackNetworkManager>();
            e.socketFactory = std::make_unique<rtc::BasicPacketSocketFactory>(e.network->socketserver());
        });
    }

    e.relay->session = this;
    for (Peer* peer : {&e.publisher, &e.subscriber}) {
        peer->session = this;
        peer->relay = e.relay;
        peer->target = peer == &e.publisher ? PeerTarget::Publisher : PeerTarget::Subscriber;
        webrtc::PeerConnectionDependencies deps(peer);
        if (options.loopbackOnly) {
            std::unique_ptr<cricket::PortAllocator> allocator;
            e.network->BlockingCall([&] {
                auto basic = std::make_unique<cricket::BasicPortAllocator>(e.networkManager.get(),
                                                                           e.socketFactory.get());
                basic->SetNetworkIgnoreMask(0);
                basic->set_flags(basic->flags() | cricket::PORTALLOCATOR_DISABLE_TCP);
                allocator = std::move(basic);
            });
            deps.allocator = std::move(allocator);
        }
        auto created = e.factory->CreatePeerConnectionOrError(config, std::move(deps));
        RTC_CHECK(created.ok()) << created.error().message();
        peer->pc = created.MoveValue();
    }

    // Our data channels live on the publisher, ready before its first offer.
    webrtc::DataChannelInit reliable;
    reliable.ordered = true;
    e.reliable = e.publisher.pc->CreateDataChannelOrError("_reliable", &reliable).MoveValue();
    webrtc::DataChannelInit lossy;
    lossy.ordered = false;
    lossy.maxRetransmits = 0;
    e.lossy = e.publisher.pc->CreateDataChannelOrError("_lossy", &lossy).MoveValue();
}

MediaSession::~MediaSession()
{
    Engine& e = *m_engine;
    // Nothing the engine's threads do from here on reaches this object.
    e.relay->detach();
    // The order the library needs: observers off, connections closed, proxies released while
    // their threads run, then the factory, the audio module on its worker, the network parts on
    // the network thread, and the threads last. The connections are closed and dropped on the
    // signalling thread, where their callbacks run, so none of those sees them half gone.
    e.signaling->BlockingCall([&] {
        for (auto* channel : {e.reliable.get(), e.lossy.get()}) {
            if (channel)
                channel->UnregisterObserver();
        }
        for (Peer* peer : {&e.publisher, &e.subscriber}) {
            for (auto& channel : peer->channels)
                channel->UnregisterObserver();
            peer->pc->Close();
        }
        e.reliable = nullptr;
        e.lossy = nullptr;
        for (Peer* peer : {&e.publisher, &e.subscriber}) {
            peer->channels.clear();
            peer->held.clear();
            peer->pc = nullptr;
        }
    });
    e.microphone = nullptr;
    e.factory = nullptr;
    e.worker->BlockingCall([&] { e.adm = nullptr; });
    e.network->BlockingCall([&] {
        e.socketFactory.reset();
        e.networkManager.reset();
    });
    e.signaling->Stop();
    e.worker->Stop();
    e.network->Stop();
}

QList<AudioDevice> MediaSession::inputDevices()
{
    QList<AudioDevice> list;
    for (const PulseDevice& d : pulseDevices(true))
        list.append({QString::fromStdString(d.name), QString::fromStdString(d.description)});
    return list;
}

QList<AudioDevice> MediaSession::outputDevices()
{
    QList<AudioDevice> list;
    for (const PulseDevice& d : pulseDevices(false))
        list.append({QString::fromStdString(d.name), QString::fromStdString(d.description)});
    return list;
}

QString MediaSession::addMicrophone()
{
    Engine& e = *m_engine;
    if (e.microphone)
        return QString::fromStdString(e.microphone->id());
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    cricket::AudioOptions audioOptions;
    audioOptions.echo_cancellation = true;
    audioOptions.noise_suppression = true;
    audioOptions.auto_gain_control = true;
    auto source = e.factory->CreateAudioSource(audioOptions);
    e.microphone = e.factory->CreateAudioTrack(id, source.get());
    auto added = e.publisher.pc->AddTrack(e.microphone, {"microphone"});
    RTC_CHECK(added.ok()) << added.error().message();
    return QString::fromStdString(id);
}

void MediaSession::setMicrophoneMuted(bool muted)
{
    Engine& e = *m_engine;
    if (e.microphone)
        e.microphone->set_enabled(!muted);
    e.worker->BlockingCall([&] { e.adm->setInputMuted(muted); });
}

void MediaSession::negotiatePublisher(bool iceRestart)
{
    Engine& e = *m_engine;
    e.restarting = iceRestart;
    webrtc::PeerConnectionInterface::RTCOfferAnswerOptions offerOptions;
    offerOptions.ice_restart = iceRestart;
    Peer* peer = &e.publisher;
    auto observer = rtc::make_ref_counted<CreateObserver>(
        [peer, this](std::unique_ptr<webrtc::SessionDescriptionInterface> desc, std::string error) {
            if (!peer->pc)
                return; // the session is closing
            if (!desc) {
                const QString text = QString::fromStdString(error);
                peer->post([this, text] { Q_EMIT negotiationFailed(PeerTarget::Publisher, text); });
                return;
            }
            std::string sdp;
            desc->ToString(&sdp);
            // On the signalling thread already: set it here, so the offer sent is the one in force.
            peer->pc->SetLocalDescription(
                std::move(desc),
                rtc::make_ref_counted<SetLocalObserver>([peer, this, sdp](webrtc::RTCError err) {
                    const QString text = QString::fromStdString(sdp);
                    const bool ok = err.ok();
                    const QString message = QString::fromStdString(err.message());
                    peer->post([this, ok, text, message] {
                        if (!ok) {
                            Q_EMIT negotiationFailed(PeerTarget::Publisher, message);
                            return;
                        }
                        m_engine->publisherLocalSdp = text;
                        Q_EMIT publisherOffer(text);
                    });
                }));
        });
    // On the signalling thread, so the hold is in place before anything of the restart runs and
    // is never written while a candidate is being sorted there.
    e.signaling->BlockingCall([&] {
        if (iceRestart)
            peer->holdCandidates = true;
        peer->pc->CreateOffer(observer.get(), offerOptions);
    });
}

void MediaSession::applyPublisherAnswer(const QString& sdp)
{
    Engine& e = *m_engine;
    webrtc::SdpParseError parseError;
    auto desc = webrtc::CreateSessionDescription(webrtc::SdpType::kAnswer, sdp.toStdString(), &parseError);
    if (!desc) {
        Q_EMIT negotiationFailed(PeerTarget::Publisher, QString::fromStdString(parseError.description));
        return;
    }
    e.publisherRemoteSdp = sdp;
    Peer* peer = &e.publisher;
    e.publisher.pc->SetRemoteDescription(
        std::move(desc), rtc::make_ref_counted<SetRemoteObserver>([peer, this](webrtc::RTCError err) {
            if (!peer->pc)
                return; // the session is closing
            // On the signalling thread: the held candidates go in right behind the answer.
            if (err.ok())
                peer->flushHeld();
            const bool ok = err.ok();
            const QString message = QString::fromStdString(err.message());
            peer->post([this, ok, message] {
                m_engine->restarting = false;
                if (!ok)
                    Q_EMIT negotiationFailed(PeerTarget::Publisher, message);
            });
        }));
}

void MediaSession::applySubscriberOffer(const QString& sdp, quint32 id)
{
    Engine& e = *m_engine;
    webrtc::SdpParseError parseError;
    auto desc = webrtc::CreateSessionDescription(webrtc::SdpType::kOffer, sdp.toStdString(), &parseError);
    if (!desc) {
        Q_EMIT negotiationFailed(PeerTarget::Subscriber, QString::fromStdString(parseError.description));
        return;
    }
    Peer* peer = &e.subscriber;
    auto observer = rtc::make_ref_counted<SetRemoteObserver>([peer, this, id](webrtc::RTCError err) {
        if (!peer->pc)
            return; // the session is closing
        if (!err.ok()) {
            const QString message = QString::fromStdString(err.message());
            peer->post([this, message] { Q_EMIT negotiationFailed(PeerTarget::Subscriber, message); });
            return;
        }
        auto observer = rtc::make_ref_counted<CreateObserver>(
            [peer, this, id](std::unique_ptr<webrtc::SessionDescriptionInterface> answer, std::string error) {
                if (!answer) {
                    const QString message = QString::fromStdString(error);
                    peer->post(
                        [this, message] { Q_EMIT negotiationFailed(PeerTarget::Subscriber, message); });
                    return;
                }
                if (!peer->pc)
                    return;
                std::string text;
                answer->ToString(&text);
                peer->pc->SetLocalDescription(
                    std::move(answer),
                    rtc::make_ref_counted<SetLocalObserver>([peer, this, id, text](webrtc::RTCError setErr) {
                        if (setErr.ok())
                            peer->flushHeld();
                        const bool ok = setErr.ok();
                        const QString message = QString::fromStdString(setErr.message());
                        const QString sdpText = QString::fromStdString(text);
                        peer->post([this, ok, message, sdpText, id] {
                            if (!ok)
                                Q_EMIT negotiationFailed(PeerTarget::Subscriber, message);
                            else
                                Q_EMIT subscriberAnswer(sdpText, id);
                        });
                    }));
            });
        peer->pc->CreateAnswer(observer.get(), webrtc::PeerConnectionInterface::RTCOfferAnswerOptions());
    });
    // A new offer may restart ICE: the server's candidates wait for our answer. The hold is set
    // on the signalling thread, right before the offer is applied there.
    e.signaling->BlockingCall([&] {
        peer->holdCandidates = true;
        peer->pc->SetRemoteDescription(std::move(desc), observer);
    });
}

void MediaSession::addRemoteCandidate(PeerTarget target, const QString& candidateInit)
{
    const QJsonObject init = QJsonDocument::fromJson(candidateInit.toUtf8()).object();
    const QString line = init.value(QLatin1String("candidate")).toString();
    if (line.isEmpty())
        return; // the end-of-candidates marker
    webrtc::SdpParseError parseError;
    std::unique_ptr<webrtc::IceCandidateInterface> candidate(webrtc::CreateIceCandidate(
        init.value(QLatin1String("sdpMid")).toString().toStdString(),
        init.value(QLatin1String("sdpMLineIndex")).toInt(), line.toStdString(), &parseError));
    if (!candidate)
        return;
    Engine& e = *m_engine;
    Peer* peer = target == PeerTarget::Publisher ? &e.publisher : &e.subscriber;
    // Decided on the signalling thread, where the descriptions are applied, so a candidate can
    // never slip between an answer and the flush behind it.
    e.signaling->BlockingCall([&] {
        if (!peer->pc)
            return;
        if (peer->holdCandidates)
            peer->held.push_back(std::move(candidate));
        else
            peer->pc->AddIceCandidate(std::move(candidate), [](webrtc::RTCError) {});
    });
}

bool MediaSession::sendData(const QByteArray& packet, bool reliable)
{
    Engine& e = *m_engine;
    auto& channel = reliable ? e.reliable : e.lossy;
    if (!channel || channel->state() != webrtc::DataChannelInterface::kOpen)
        return false;
    return channel->Send(
        webrtc::DataBuffer(rtc::CopyOnWriteBuffer(packet.constData(), size_t(packet.size())), true));
}

PeerState MediaSession::state(PeerTarget target) const
{
    return target == PeerTarget::Publisher ? m_engine->publisher.state : m_engine->subscriber.state;
}

QString MediaSession::publisherSdp(bool local) const
{
    return local ? m_engine->publisherLocalSdp : m_engine->publisherRemoteSdp;
}

} // namespace nivola::voice
