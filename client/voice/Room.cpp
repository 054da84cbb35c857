/*
 * Runs one voice call: it opens signalling, builds the media session once the server accepts the
 * join, and relays offers, answers and candidates between the two until the publisher connection
 * is up. m_state decides what a signalling failure leads to: a resume when Connected, a fresh join
 * when Reconnecting, a retry or the end when Connecting. A resume keeps the media session and the
 * participants, while a rejoin drops both and lets onJoined build them again. join must come
 * first, since it stores the address and token that later attempts reuse.
 */
#include "client/voice/Room.h"

#include "client/voice/SignalClient.h"

#include <QHostAddress>

namespace nivola::voice {

namespace {

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QList<IceServer> iceServers(const google::protobuf::RepeatedPtrField<livekit::ICEServer>& servers)
{
    QList<IceServer> list;
    for (const auto& server : servers) {
        IceServer ice;
        for (const auto& url : server.urls())
            ice.urls << QString::fromStdString(url);
        ice.username = QString::fromStdString(server.username());
        ice.credential = QString::fromStdString(server.credential());
        list << ice;
    }
    return list;
}

} // namespace

Room::Room(QObject* parent) : QObject(parent), m_signal(std::make_unique<SignalClient>())
{
    connect(m_signal.get(), &SignalClient::joined, this, &Room::onJoined);
    connect(m_signal.get(), &SignalClient::resumed, this, [this](const livekit::ReconnectResponse&) {
        // Reached when the server accepts the stored sid. The media session has lived through the
        // drop, so only its publisher side is negotiated again.
        ++m_resumes;
        // Our side of ICE starts over; the server restarts its own with a new subscriber offer.
        if (m_media)
            m_media->negotiatePublisher(true);
        setState(State::Connected);
    });
    connect(m_signal.get(), &SignalClient::message, this, &Room::onMessage);
    connect(m_signal.get(), &SignalClient::failed, this,
            [this](SignalClient::Failure failure, int status, const QString& text, int leaveReason) {
                // The failure travels as an int because the header only forward-declares
                // SignalClient and cannot name its nested enum; onSignalFailed casts it back.
                onSignalFailed(int(failure), status, text, leaveReason);
            });
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // The timer may still be running after the state has moved on, for example when a leave
        // asking for a resume arrives while Connecting. Such a late timeout must not disturb the
        // resume.
        if (m_state != State::Connecting)
            return;
        // One more try from the start, then give up.
        if (!m_retried) {
            m_retried = true;
            rejoin();
            return;
        }
        end(EndReason::TimedOut, QStringLiteral("Connecting to voice timed out"));
    });
}

Room::~Room()
{
    if (m_state == State::Connected || m_state == State::Connecting || m_state == State::Reconnecting)
        m_signal->leave();
    // Members are destroyed in reverse order of declaration, so without this line the media
    // session would outlive m_participants, which its handlers use.
    m_media.reset();
}

void Room::setState(State state)
{
    if (m_state == state)
        return;
    // The new state is stored before the signal, so a slot that asks state() sees the value it was
    // told.
    m_state = state;
    Q_EMIT stateChanged(state);
}

// Restarts the full 15 seconds for each attempt. The span covers signalling and the media
// connection together, whereas SignalClient's own timer ends with the first message.
void Room::armConnectTimer()
{
    m_connectTimer.start(kConnectTimeoutMs);
}

void Room::join(const QUrl& url, const QString& token)
{
    m_url = url;
    m_token = token;
    // A new join gets its one retry back. rejoin leaves this flag alone, otherwise repeated
    // failures would go round for ever.
    m_retried = false;
    m_localSid.clear();
    setState(State::Connecting);
    armConnectTimer();
    m_signal->open(m_url, m_token);
}

void Room::leave()
{
    if (m_state == State::Idle || m_state == State::Disconnected)
        return;
    // The goodbye has to go out before end, which aborts signalling without telling the server.
    m_signal->leave();
    end(EndReason::Left, QString());
}

void Room::dropSignalling()
{
    if (m_state != State::Connected)
        return;
    // abort reports no failure, so onSignalFailed will not run and the resume has to be started
    // here.
    m_signal->abort();
    resume();
}

bool Room::sendData(const QByteArray& payload, const QString& topic, bool reliable, const QStringList& to)
{
    if (!m_media || m_state != State::Connected)
        return false;
    livekit::DataPacket packet;
    packet.set_kind(reliable ? livekit::DataPacket::RELIABLE : livekit::DataPacket::LOSSY);
    packet.mutable_user()->set_payload(payload.constData(), size_t(payload.size()));
    if (!topic.isEmpty())
        packet.mutable_user()->set_topic(topic.toStdString());
    for (const QString& identity : to)
        packet.add_destination_identities(identity.toStdString());
    // The number is only tried here and is counted once the send succeeds, so a failed send leaves
    // no gap: after 4, a failed packet carries 5 and the next one to get through carries 5 as
    // well.
    if (reliable)
        packet.set_sequence(m_dataSequence + 1);
    const std::string bytes = packet.SerializeAsString();
    if (!m_media->sendData(QByteArray(bytes.data(), qsizetype(bytes.size())), reliable))
        return false;
    if (reliable)
        ++m_dataSequence;
    return true;
}

void Room::setMicrophoneMuted(bool muted)
{
    // Kept even without a session, because onJoined applies it to the next one and announces the
    // track with it.
    m_muted = muted;
    if (m_media)
        m_media->setMicrophoneMuted(muted);
    // The server can be told only once it has given the track a sid, which onMessage stores when
    // the publication is confirmed.
    if (!m_micSid.isEmpty()) {
        livekit::SignalRequest request;
        request.mutable_mute()->set_sid(m_micSid.toStdString());
        request.mutable_mute()->set_muted(muted);
        m_signal->send(request);
    }
}

void Room::onJoined(const livekit::JoinResponse& join)
{
    // Must be set before the participants are read, since updateParticipant compares against it to
    // keep ourselves out of the list.
    m_localSid = QString::fromStdString(join.participant().sid());
    m_localIdentity = QString::fromStdString(join.participant().identity());
    m_participants.clear();
    for (const auto& other : join.other_participants())
        updateParticipant(other);
    Q_EMIT participantsChanged();
    startMedia(iceServers(join.ice_servers()));

    // The microphone is added before negotiatePublisher so that the first offer already describes
    // it. The cid ties the request below to the server's confirmation, and the old sid is dropped
    // because it named a track of an earlier session.
    m_micCid = m_media->addMicrophone();
    m_micSid.clear();
    livekit::SignalRequest request;
    auto* add = request.mutable_add_track();
    add->set_cid(m_micCid.toStdString());
    add->set_name("microphone");
    add->set_type(livekit::AUDIO);
    add->set_source(livekit::MICROPHONE);
    add->set_muted(m_muted);
    add->add_audio_features(livekit::TF_ECHO_CANCELLATION);
    add->add_audio_features(livekit::TF_NOISE_SUPPRESSION);
    add->add_audio_features(livekit::TF_AUTO_GAIN_CONTROL);
    m_signal->send(request);
    // A new media session knows nothing of an earlier mute, so the stored choice is handed over
    // before negotiation starts.
    m_media->setMicrophoneMuted(m_muted);
    m_media->negotiatePublisher();
}

void Room::startMedia(const QList<IceServer>& servers)
{
    MediaSession::Options options;
    options.iceServers = servers;
    options.loopbackOnly = isLoopback(m_url);
    // Devices are read when the session is built; setDevices merely stores them, so a change
    // during a call takes effect with the next join or rejoin.
    options.inputDevice = m_devices.input;
    options.outputDevice = m_devices.output;
    m_media = std::make_unique<MediaSession>(options);
    connectMedia();
}

void Room::connectMedia()
{
    // The connections belong to this one session and end with it, which is why startMedia calls
    // here again for each new session.
    MediaSession* media = m_media.get();
    connect(media, &MediaSession::publisherOffer, this, [this](const QString& sdp) {
        livekit::SignalRequest request;
        request.mutable_offer()->set_type("offer");
        request.mutable_offer()->set_sdp(sdp.toStdString());
        // Our offers count up from 1 and carry on across rejoins. The answer below instead repeats
        // the id of the server's offer, so that the server can match the two.
        request.mutable_offer()->set_id(++m_offerId);
        m_signal->send(request);
    });
    connect(media, &MediaSession::subscriberAnswer, this, [this](const QString& sdp, quint32 id) {
        livekit::SignalRequest request;
        request.mutable_answer()->set_type("answer");
        request.mutable_answer()->set_sdp(sdp.toStdString());
        request.mutable_answer()->set_id(id);
        m_signal->send(request);
    });
    connect(media, &MediaSession::localCandidate, this, &Room::sendTrickle);
    connect(media, &MediaSession::stateChanged, this, [this](PeerTarget target, PeerState state) {
        // Connecting ends when the publisher connection is up, not when signalling opens. The
        // state test keeps a later reconnection of the same peer from stopping the timer or
        // changing a Reconnecting room, which has to wait for the resume answer.
        if (target == PeerTarget::Publisher && state == PeerState::Connected &&
            m_state == State::Connecting) {
            m_connectTimer.stop();
            setState(State::Connected);
        }
        // A peer connection that fails for good cannot be resumed over signalling: start over.
        if (state == PeerState::Failed && m_state == State::Connected)
            rejoin();
    });
    connect(media, &MediaSession::remoteAudioAdded, this, [this](const QString& participant, const QString&) {
        // The list is keyed by sid, and audio from a participant it does not hold is ignored
        // rather than creating an entry without a name.
        auto it = m_participants.find(participant);
        if (it != m_participants.end()) {
            it->hasAudio = true;
            Q_EMIT participantsChanged();
        }
    });
    connect(media, &MediaSession::dataReceived, this, [this](const QByteArray& bytes, bool) {
        livekit::DataPacket packet;
        // Packets that do not parse, or that carry something other than user data, are dropped
        // without a signal.
        if (!packet.ParseFromArray(bytes.constData(), int(bytes.size())) || !packet.has_user())
            return;
        Q_EMIT dataReceived(QString::fromStdString(packet.participant_identity()),
                            QString::fromStdString(packet.user().topic()),
                            QByteArray::fromStdString(packet.user().payload()));
    });
    connect(media, &MediaSession::negotiationFailed, this, [this](PeerTarget, const QString&) {
        if (m_state == State::Connected || m_state == State::Connecting)
            rejoin();
    });
}

void Room::sendTrickle(PeerTarget target, const QString& candidate)
{
    livekit::SignalRequest request;
    request.mutable_trickle()->set_candidateinit(candidate.toStdString());
    request.mutable_trickle()->set_target(target == PeerTarget::Publisher ? livekit::PUBLISHER
                                                                          : livekit::SUBSCRIBER);
    m_signal->send(request);
}

void Room::onMessage(const livekit::SignalResponse& message)
{
    switch (message.message_case()) {
    case livekit::SignalResponse::kAnswer:
        // Negotiation messages are ignored while there is no session, as between a rejoin and the
        // next join answer.
        if (m_media)
            m_media->applyPublisherAnswer(QString::fromStdString(message.answer().sdp()));
        break;
    case livekit::SignalResponse::kOffer:
        if (m_media)
            m_media->applySubscriberOffer(QString::fromStdString(message.offer().sdp()),
                                          message.offer().id());
        break;
    case livekit::SignalResponse::kTrickle:
        if (m_media) {
            m_media->addRemoteCandidate(message.trickle().target() == livekit::PUBLISHER
                                            ? PeerTarget::Publisher
                                            : PeerTarget::Subscriber,
                                        QString::fromStdString(message.trickle().candidateinit()));
        }
        break;
    case livekit::SignalResponse::kUpdate:
        for (const auto& info : message.update().participants())
            updateParticipant(info);
        Q_EMIT participantsChanged();
        break;
    case livekit::SignalResponse::kTrackPublished:
        // Matching the cid keeps a confirmation for another track from replacing the microphone's
        // sid, on which mute requests depend.
        if (QString::fromStdString(message.track_published().cid()) == m_micCid)
            m_micSid = QString::fromStdString(message.track_published().track().sid());
        break;
    case livekit::SignalResponse::kSpeakersChanged:
        // Deltas: only the speakers named change.
        for (const auto& speaker : message.speakers_changed().speakers()) {
            auto it = m_participants.find(QString::fromStdString(speaker.sid()));
            // We are not in the list ourselves, so our own entry in the message is passed over
            // here like an unknown sid.
            if (it == m_participants.end())
                continue;
            it->speaking = speaker.active();
            it->level = speaker.level();
        }
        Q_EMIT speakersChanged();
        break;
    case livekit::SignalResponse::kRefreshToken:
        // Resumes and rejoins must present the newest token: the first may have expired.
        m_token = QString::fromStdString(message.refresh_token());
        break;
    case livekit::SignalResponse::kLeave: {
        const auto& leave = message.leave();
        if (leave.action() == livekit::LeaveRequest::RESUME) {
            // The old connection is closed quietly first, so that its end is not reported as a
            // loss on top of the resume.
            m_signal->abort();
            resume();
        } else if (leave.action() == livekit::LeaveRequest::RECONNECT) {
            rejoin();
        } else {
            switch (leave.reason()) {
            case livekit::DUPLICATE_IDENTITY:
                end(EndReason::DuplicateSession, QStringLiteral("You joined this room from another place"));
                break;
            case livekit::ROOM_DELETED:
            case livekit::ROOM_CLOSED:
                end(EndReason::RoomClosed, QStringLiteral("The voice room has closed"));
                break;
            default:
                end(EndReason::Removed, QStringLiteral("You were removed from the voice room"));
                break;
            }
        }
        break;
    }
    default:
        break;
    }
}

void Room::updateParticipant(const livekit::ParticipantInfo& info)
{
    const QString sid = QString::fromStdString(info.sid());
    if (sid == m_localSid)
        return;
    if (info.state() == livekit::ParticipantInfo::DISCONNECTED) {
        m_participants.remove(sid);
        return;
    }
    // Creates the entry on first sight and otherwise updates it in place, so hasAudio, speaking
    // and level survive an update.
    RoomParticipant& p = m_participants[sid];
    p.sid = sid;
    p.identity = QString::fromStdString(info.identity());
    p.name = QString::fromStdString(info.name());
    // Someone who publishes no audio track counts as muted; a track found below overrides this.
    p.microphoneMuted = true;
    for (const auto& track : info.tracks()) {
        if (track.source() == livekit::MICROPHONE || track.type() == livekit::AUDIO)
            p.microphoneMuted = track.muted();
    }
}

void Room::onSignalFailed(int failure, int, const QString& text, int leaveReason)
{
    const auto kind = SignalClient::Failure(failure);
    // SignalClient has already reset itself when it reports a failure, so a new attempt may be
    // opened from here. Whatever the failure, a resume is tried once: a lost connection leads to
    // resume, and a failure during that leads to rejoin.
    if (m_state == State::Reconnecting) {
        // The server no longer knows the session, or the resume itself failed: join afresh.
        rejoin();
        return;
    }
    if (m_state == State::Connected) {
        resume();
        return;
    }
    if (m_state != State::Connecting)
        return;
    switch (kind) {
    case SignalClient::Failure::Refused:
        // A refusal is an answer from the server, so it ends the room without using the retry.
        end(leaveReason == livekit::DUPLICATE_IDENTITY ? EndReason::DuplicateSession : EndReason::Refused,
            text);
        return;
    case SignalClient::Failure::Unreachable:
    case SignalClient::Failure::TimedOut:
    case SignalClient::Failure::BadFirst:
    case SignalClient::Failure::Lost:
        // This shares m_retried with the connect timer, so a signalling failure and a timeout draw
        // on the same single retry. If the first attempt is unreachable and the second times out,
        // the room ends.
        if (!m_retried) {
            m_retried = true;
            rejoin();
            return;
        }
        end(kind == SignalClient::Failure::Unreachable ? EndReason::Unreachable : EndReason::TimedOut, text);
        return;
    }
}

void Room::resume()
{
    // Without a sid, open would make a fresh join while the old session was still in place, so the
    // full rejoin is taken instead.
    if (m_localSid.isEmpty()) {
        rejoin();
        return;
    }
    setState(State::Reconnecting);
    m_signal->open(m_url, m_token, m_localSid, livekit::RR_SIGNAL_DISCONNECTED);
}

void Room::rejoin()
{
    ++m_rejoins;
    // Everything tied to the old session goes before the new attempt opens, including the
    // microphone's sid, so that a mute in the meantime names no old track. The mute choice, the
    // devices and the newest token stay.
    m_signal->abort();
    m_media.reset();
    m_participants.clear();
    m_localSid.clear();
    m_micSid.clear();
    Q_EMIT participantsChanged();
    setState(State::Connecting);
    armConnectTimer();
    m_signal->open(m_url, m_token);
}

void Room::end(EndReason reason, const QString& text)
{
    // Timer and signalling stop before the state changes, so nothing left over can start another
    // attempt after the end. Listeners see Disconnected first and the reason after it.
    m_connectTimer.stop();
    m_signal->abort();
    m_media.reset();
    m_participants.clear();
    setState(State::Disconnected);
    Q_EMIT ended(reason, text);
}

} // namespace nivola::voice
