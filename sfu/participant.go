package main

import (
	"errors"
	"sync/atomic"
	"time"

	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"

	pb "nivola/livekitpb"
)

type Room struct {
	sid          string
	name         string
	created      time.Time
	participants map[string]*Participant // by identity
	// Speaker state last told to the clients, by participant sid.
	speakers map[string]*pb.SpeakerInfo
	stop     chan struct{}
}

type Participant struct {
	srv      *Server
	room     *Room
	sid      string
	identity string
	g        *grant
	protocol int
	autoSub  bool
	joinedAt time.Time
	// Pings go unanswered (a fault of the test hooks).
	noPong atomic.Bool

	// Guarded by srv.mu.
	state     pb.ParticipantInfo_State
	version   uint32
	tracks    map[string]*publishedTrack // by track sid
	pending   map[string]*pb.TrackInfo   // by the client's track id (cid)
	subs      map[string]*subscription   // by track sid
	conn      *signalConn
	departure *time.Timer
	left      bool

	pub, sub       *webrtc.PeerConnection
	pubNeg, subNeg *negotiator
	// Data channels we opened towards the client, by label; fixed after the join.
	subChannels map[string]*webrtc.DataChannel
}

type subscription struct {
	track  *publishedTrack
	sender *webrtc.RTPSender
	down   *downstream
}

// send queues a response on the participant's current signal connection, if it has one.
func (p *Participant) send(resp *pb.SignalResponse) {
	p.srv.mu.Lock()
	conn := p.conn
	p.srv.mu.Unlock()
	if conn != nil {
		conn.send(resp)
	}
}

// sendLocked is send with srv.mu held; it keeps the order of broadcasts.
func (p *Participant) sendLocked(resp *pb.SignalResponse) {
	if p.conn != nil {
		p.conn.send(resp)
	}
}

func (p *Participant) sendLeave(reason pb.DisconnectReason, action pb.LeaveRequest_Action) {
	p.srv.mu.Lock()
	conn := p.conn
	p.srv.mu.Unlock()
	if conn != nil {
		conn.sendThenClose(&pb.SignalResponse{Message: &pb.SignalResponse_Leave{Leave: &pb.LeaveRequest{
			Reason: reason, Action: action, CanReconnect: action != pb.LeaveRequest_DISCONNECT}}})
	}
}

var sourceNames = map[pb.TrackSource]string{
	pb.TrackSource_CAMERA:             "camera",
	pb.TrackSource_MICROPHONE:         "microphone",
	pb.TrackSource_SCREEN_SHARE:       "screen_share",
	pb.TrackSource_SCREEN_SHARE_AUDIO: "screen_share_audio",
}

// infoLocked describes the participant, with srv.mu held.
func (p *Participant) infoLocked() *pb.ParticipantInfo {
	perm := &pb.ParticipantPermission{CanSubscribe: p.g.canSubscribe, CanPublish: p.g.canPublish,
		CanPublishData: p.g.canPublishData, Hidden: p.g.hidden}
	for _, name := range p.g.sources {
		for source, n := range sourceNames {
			if n == name {
				perm.CanPublishSources = append(perm.CanPublishSources, source)
			}
		}
	}
	info := &pb.ParticipantInfo{Sid: p.sid, Identity: p.identity, Name: p.g.name, Metadata: p.g.metadata,
		State: p.state, JoinedAt: p.joinedAt.Unix(), JoinedAtMs: p.joinedAt.UnixMilli(), Version: p.version,
		Permission: perm, IsPublisher: len(p.tracks) > 0}
	for _, t := range p.tracks {
		info.Tracks = append(info.Tracks, proto.Clone(t.info).(*pb.TrackInfo))
	}
	return info
}

// broadcastLocked tells every other participant of the room (and the participant itself when
// self is set) about p, with srv.mu held.
func (s *Server) broadcastLocked(p *Participant, self bool) {
	update := &pb.SignalResponse{Message: &pb.SignalResponse_Update{Update: &pb.ParticipantUpdate{
		Participants: []*pb.ParticipantInfo{p.infoLocked()}}}}
	for _, other := range p.room.participants {
		if (other != p || self) && !(p.g.hidden && other != p) {
			other.sendLocked(update)
		}
	}
}

func (s *Server) newParticipant(g *grant, protocol int, autoSub bool) (*Participant, error) {
	p := &Participant{srv: s, sid: newSid("PA_"), identity: g.identity, g: g, protocol: protocol,
		autoSub: autoSub, joinedAt: time.Now(), tracks: map[string]*publishedTrack{},
		pending: map[string]*pb.TrackInfo{}, subs: map[string]*subscription{},
		subChannels: map[string]*webrtc.DataChannel{}}
	var err error
	if p.pub, err = s.api.NewPeerConnection(webrtc.Configuration{}); err != nil {
		return nil, err
	}
	if p.sub, err = s.api.NewPeerConnection(webrtc.Configuration{}); err != nil {
		_ = p.pub.Close()
		return nil, err
	}
	p.pubNeg = newNegotiator(p, p.pub, pb.SignalTarget_PUBLISHER)
	p.subNeg = newNegotiator(p, p.sub, pb.SignalTarget_SUBSCRIBER)
	p.subNeg.onNegotiated = p.refreshDownstreams
	p.pub.OnTrack(func(remote *webrtc.TrackRemote, receiver *webrtc.RTPReceiver) {
		s.trackArrived(p, remote, receiver)
	})
	p.pub.OnDataChannel(func(dc *webrtc.DataChannel) {
		dc.OnMessage(func(msg webrtc.DataChannelMessage) { s.relayData(p, dc.Label(), msg.Data) })
	})
	// The participant is active once its primary connection is up.
	primary := p.sub
	if !g.canSubscribe {
		primary = p.pub
	}
	primary.OnConnectionStateChange(func(state webrtc.PeerConnectionState) {
		if state == webrtc.PeerConnectionStateConnected {
			s.markActive(p)
		}
	})
	for _, label := range []string{"_reliable", "_lossy"} {
		init := &webrtc.DataChannelInit{}
		if label == "_lossy" {
			ordered, retransmits := false, uint16(0)
			init.Ordered, init.MaxRetransmits = &ordered, &retransmits
		}
		dc, err := p.sub.CreateDataChannel(label, init)
		if err != nil {
			p.closePeerConnections()
			return nil, err
		}
		p.subChannels[label] = dc
	}
	return p, nil
}

func (p *Participant) closePeerConnections() {
	_ = p.pub.Close()
	_ = p.sub.Close()
}

// join admits a participant: a join response first, then the subscriber offer with the tracks
// already published in the room.
func (s *Server) join(g *grant, protocol int, autoSub bool, conn *signalConn) (*Participant, error) {
	p, err := s.newParticipant(g, protocol, autoSub)
	if err != nil {
		return nil, err
	}

	s.mu.Lock()
	room := s.rooms[g.room]
	if room == nil {
		room = &Room{sid: newSid("RM_"), name: g.room, created: time.Now(),
			participants: map[string]*Participant{}, speakers: map[string]*pb.SpeakerInfo{},
			stop: make(chan struct{})}
		s.rooms[g.room] = room
		go s.speakerLoop(room)
	}
	previous := room.participants[g.identity]
	s.mu.Unlock()
	if previous != nil {
		// One session per identity: the newer one wins.
		previous.sendLeave(pb.DisconnectReason_DUPLICATE_IDENTITY, pb.LeaveRequest_DISCONNECT)
		s.removeParticipant(previous, pb.DisconnectReason_DUPLICATE_IDENTITY, false)
	}

	s.mu.Lock()
	if s.revokedLocked(g) {
		// Removed by the room service while this join was on its way.
		s.mu.Unlock()
		p.closePeerConnections()
		return nil, errors.New("the token was revoked during the join")
	}
	if s.rooms[g.room] != room {
		// The room ended while the previous session was removed.
		room = &Room{sid: newSid("RM_"), name: g.room, created: time.Now(),
			participants: map[string]*Participant{}, speakers: map[string]*pb.SpeakerInfo{},
			stop: make(chan struct{})}
		s.rooms[g.room] = room
		go s.speakerLoop(room)
	}
	p.room = room
	join := &pb.JoinResponse{
		Room: &pb.Room{Sid: room.sid, Name: room.name, CreationTime: room.created.Unix(),
			CreationTimeMs: room.created.UnixMilli(), NumParticipants: uint32(len(room.participants) + 1)},
		Participant:          p.infoLocked(),
		ServerVersion:        serverVersion,
		IceServers:           []*pb.ICEServer{},
		SubscriberPrimary:    g.canSubscribe,
		PingInterval:         int32(s.cfg.PingInterval),
		PingTimeout:          int32(s.cfg.PingTimeout),
		ServerInfo:           &pb.ServerInfo{Version: serverVersion, Protocol: serverProtocol, NodeId: "local"},
		FastPublish:          g.canPublish,
		EnabledPublishCodecs: []*pb.Codec{{Mime: webrtc.MimeTypeOpus}},
		ClientConfiguration:  &pb.ClientConfiguration{ResumeConnection: pb.ClientConfigSetting_ENABLED},
	}
	var existing []*publishedTrack
	for _, other := range room.participants {
		if !other.g.hidden {
			join.OtherParticipants = append(join.OtherParticipants, other.infoLocked())
		}
		for _, t := range other.tracks {
			existing = append(existing, t)
		}
	}
	// The join response must be the first frame: queue it before anyone else can reach p.
	conn.send(&pb.SignalResponse{Message: &pb.SignalResponse_Join{Join: join}})
	p.conn = conn
	p.state = pb.ParticipantInfo_JOINED
	p.version++
	room.participants[g.identity] = p
	s.broadcastLocked(p, false)
	s.mu.Unlock()

	if g.canSubscribe {
		if autoSub {
			for _, t := range existing {
				s.subscribe(p, t, false)
			}
		}
		p.subNeg.negotiate(false)
	}
	return p, nil
}

// resume gives an existing session a new signal connection; nil when there is none to resume.
func (s *Server) resume(g *grant, sid string, protocol int, conn *signalConn) *Participant {
	s.mu.Lock()
	room := s.rooms[g.room]
	var p *Participant
	if room != nil {
		p = room.participants[g.identity]
	}
	if p == nil || p.left || (sid != "" && sid != p.sid) {
		s.mu.Unlock()
		return nil
	}
	if p.departure != nil {
		p.departure.Stop()
		p.departure = nil
	}
	conn.send(&pb.SignalResponse{Message: &pb.SignalResponse_Reconnect{Reconnect: &pb.ReconnectResponse{
		IceServers:          []*pb.ICEServer{},
		ServerInfo:          &pb.ServerInfo{Version: serverVersion, Protocol: serverProtocol, NodeId: "local"},
		ClientConfiguration: &pb.ClientConfiguration{ResumeConnection: pb.ClientConfigSetting_ENABLED},
	}}})
	old := p.conn
	p.conn = conn
	if protocol > 0 {
		p.protocol = protocol
	}
	s.mu.Unlock()
	if old != nil {
		old.close()
	}
	if g.canSubscribe {
		p.subNeg.negotiate(true)
	}
	return p
}

func (s *Server) markActive(p *Participant) {
	s.mu.Lock()
	defer s.mu.Unlock()
	if p.left || p.state == pb.ParticipantInfo_ACTIVE {
		return
	}
	p.state = pb.ParticipantInfo_ACTIVE
	p.version++
	s.broadcastLocked(p, false)
}

// connectionLost: the signal connection ended without a leave. The session waits a while
// for a resume, then ends.
func (s *Server) connectionLost(p *Participant, conn *signalConn) {
	s.mu.Lock()
	defer s.mu.Unlock()
	if p.left || p.conn != conn {
		return
	}
	p.conn = nil
	p.departure = time.AfterFunc(s.cfg.DepartureTimeout, func() {
		s.mu.Lock()
		gone := !p.left && p.conn == nil
		s.mu.Unlock()
		if gone {
			s.removeParticipant(p, pb.DisconnectReason_SIGNAL_CLOSE, true)
		}
	})
}

// removeParticipant ends a session: the others see it disconnected and lose its tracks.
// vanished tells the chat service, whose record of who is in the call would otherwise stay.
func (s *Server) removeParticipant(p *Participant, reason pb.DisconnectReason, vanished bool) {
	s.mu.Lock()
	if p.left {
		s.mu.Unlock()
		return
	}
	p.left = true
	if p.departure != nil {
		p.departure.Stop()
		p.departure = nil
	}
	room := p.room
	if room != nil && room.participants[p.identity] == p {
		p.state = pb.ParticipantInfo_DISCONNECTED
		p.version++
		info := p.infoLocked()
		info.DisconnectReason = reason
		update := &pb.SignalResponse{Message: &pb.SignalResponse_Update{Update: &pb.ParticipantUpdate{
			Participants: []*pb.ParticipantInfo{info}}}}
		delete(room.participants, p.identity)
		for _, other := range room.participants {
			if !p.g.hidden {
				other.sendLocked(update)
			}
		}
		delete(room.speakers, p.sid)
		if len(room.participants) == 0 && s.rooms[room.name] == room {
			delete(s.rooms, room.name)
			close(room.stop)
		}
	}
	tracks := make([]*publishedTrack, 0, len(p.tracks))
	for _, t := range p.tracks {
		tracks = append(tracks, t)
	}
	p.tracks = map[string]*publishedTrack{}
	subs := p.subs
	p.subs = map[string]*subscription{}
	conn := p.conn
	p.conn = nil
	s.mu.Unlock()

	for _, sub := range subs {
		sub.track.fwd.remove(p.sid)
	}
	for _, t := range tracks {
		s.unpublish(t)
	}
	if conn != nil {
		conn.finish()
	}
	p.closePeerConnections()
	if vanished && room != nil {
		go s.tellServiceVanished(room.name, p.identity)
	}
}
