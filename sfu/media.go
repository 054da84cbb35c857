package main

import (
	"log"
	"math"
	"sync"
	"sync/atomic"

	"github.com/pion/rtp"
	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"

	pb "nivola/livekitpb"
)

// Speaker detection: a level at or above -30 dBov counts as loud, and a participant speaks
// in a period when at least 40 % of its audio packets were loud.
const (
	loudLevel         = 30
	speakingPercent   = 40
	levelChangeToTell = 0.05
)

type publishedTrack struct {
	owner *Participant
	fwd   forwarder

	// Guarded by srv.mu.
	info       *pb.TrackInfo
	subscribed bool
	gone       bool

	levelMu sync.Mutex
	samples int
	loud    int
	loudSum float64
}

func (t *publishedTrack) recordLevel(dBov uint8) {
	t.levelMu.Lock()
	t.samples++
	if dBov <= loudLevel {
		t.loud++
		t.loudSum += math.Pow(10, -float64(dBov)/20)
	}
	t.levelMu.Unlock()
}

// takeLevels answers whether the track spoke since the last call, and how loud.
func (t *publishedTrack) takeLevels() (bool, float32) {
	t.levelMu.Lock()
	defer t.levelMu.Unlock()
	speaking := t.samples > 0 && t.loud*100 >= speakingPercent*t.samples
	level := float32(0)
	if speaking {
		level = float32(t.loudSum / float64(t.loud))
	}
	t.samples, t.loud, t.loudSum = 0, 0, 0
	return speaking, level
}

// downstream is one subscriber's copy of a track.
type downstream struct {
	track *webrtc.TrackLocalStaticRTP
	// The subscriber connection's id of the audio-level extension; 0 until negotiated.
	levelID atomic.Uint32
}

type forwarder struct {
	mu    sync.RWMutex
	downs map[string]*downstream // by subscriber sid
}

func (f *forwarder) add(sid string, d *downstream) {
	f.mu.Lock()
	if f.downs == nil {
		f.downs = map[string]*downstream{}
	}
	f.downs[sid] = d
	f.mu.Unlock()
}

func (f *forwarder) remove(sid string) {
	f.mu.Lock()
	delete(f.downs, sid)
	f.mu.Unlock()
}

// forward sends one packet to every subscriber. The publisher's header extensions are its
// connection's (their ids and its mid), so each copy carries only the audio level, under the
// id its subscriber negotiated.
func (f *forwarder) forward(pkt *rtp.Packet, level []byte) int {
	f.mu.RLock()
	defer f.mu.RUnlock()
	var byID [16]*rtp.Packet
	sent := 0
	for _, d := range f.downs {
		id := d.levelID.Load()
		if id > 15 {
			id = 0
		}
		out := byID[id]
		if out == nil {
			copied := *pkt
			copied.Header.Extension = false
			copied.Header.ExtensionProfile = 0
			copied.Header.Extensions = nil
			if id != 0 && level != nil {
				_ = copied.Header.SetExtension(uint8(id), level)
			}
			out = &copied
			byID[id] = out
		}
		if err := d.track.WriteRTP(out); err == nil {
			sent++
		}
	}
	return sent
}

func drainRTCP(read func([]byte) (int, interface{}, error)) {
	buf := make([]byte, 1500)
	for {
		if _, _, err := read(buf); err != nil {
			return
		}
	}
}

func (s *Server) addTrack(p *Participant, req *pb.AddTrackRequest) {
	refuse := func(reason pb.RequestResponse_Reason, message string) {
		s.refused.Add(1)
		p.send(&pb.SignalResponse{Message: &pb.SignalResponse_RequestResponse{RequestResponse: &pb.RequestResponse{
			Reason: reason, Message: message, Request: &pb.RequestResponse_AddTrack{AddTrack: req}}}})
	}
	if !p.g.allowsSource(sourceNames[req.Source]) {
		refuse(pb.RequestResponse_NOT_ALLOWED, "does not have permission to publish this source")
		return
	}
	if req.Type != pb.TrackType_AUDIO && req.Type != pb.TrackType_VIDEO {
		refuse(pb.RequestResponse_UNSUPPORTED_TYPE, "unsupported track type")
		return
	}
	if req.Cid == "" {
		refuse(pb.RequestResponse_INVALID_REQUEST, "track id missing")
		return
	}
	s.mu.Lock()
	defer s.mu.Unlock()
	info := p.pending[req.Cid]
	if info == nil {
		prefix := "TR_A"
		if req.Type == pb.TrackType_VIDEO {
			prefix = "TR_V"
		}
		info = &pb.TrackInfo{Sid: newSid(prefix), Type: req.Type, Name: req.Name, Muted: req.Muted,
			Source: req.Source, Width: req.Width, Height: req.Height, DisableRed: req.DisableRed,
			Stream: req.Stream, AudioFeatures: req.AudioFeatures}
		p.pending[req.Cid] = info
	}
	p.sendLocked(&pb.SignalResponse{Message: &pb.SignalResponse_TrackPublished{TrackPublished: &pb.TrackPublishedResponse{
		Cid: req.Cid, Track: proto.Clone(info).(*pb.TrackInfo)}}})
}

// trackArrived publishes a track announced with add_track once its media arrives.
func (s *Server) trackArrived(p *Participant, remote *webrtc.TrackRemote, receiver *webrtc.RTPReceiver) {
	if remote.Kind() != webrtc.RTPCodecTypeAudio {
		// Video is not forwarded yet.
		go drainRTCP(func(b []byte) (int, interface{}, error) { n, a, err := remote.Read(b); return n, a, err })
		return
	}
	wantType := pb.TrackType_AUDIO
	s.mu.Lock()
	cid := remote.ID()
	info := p.pending[cid]
	if info == nil {
		for c, candidate := range p.pending {
			if candidate.Type == wantType {
				cid, info = c, candidate
				break
			}
		}
	}
	if info == nil || p.left {
		s.mu.Unlock()
		log.Printf("%s: media without an announced track (%s)", p.identity, remote.ID())
		go drainRTCP(func(b []byte) (int, interface{}, error) { n, a, err := remote.Read(b); return n, a, err })
		return
	}
	delete(p.pending, cid)
	info.MimeType = remote.Codec().MimeType
	t := &publishedTrack{owner: p, info: info}
	p.tracks[info.Sid] = t
	p.version++
	s.broadcastLocked(p, true)
	var targets []*Participant
	for _, q := range p.room.participants {
		if q != p && q.autoSub && q.g.canSubscribe && !q.left {
			targets = append(targets, q)
		}
	}
	s.mu.Unlock()

	for _, q := range targets {
		s.subscribe(q, t, true)
	}

	var levelID uint8
	for _, ext := range receiver.GetParameters().HeaderExtensions {
		if ext.URI == audioLevelURI {
			levelID = uint8(ext.ID)
		}
	}
	go func() {
		for {
			pkt, _, err := remote.ReadRTP()
			if err != nil {
				break
			}
			var level []byte
			if levelID != 0 {
				if raw := pkt.Header.GetExtension(levelID); len(raw) > 0 {
					var ext rtp.AudioLevelExtension
					if ext.Unmarshal(raw) == nil {
						t.recordLevel(ext.Level)
						level = raw
					}
				}
			}
			s.forwarded.Add(int64(t.fwd.forward(pkt, level)))
		}
		s.unpublish(t)
	}()
}

// subscribe gives q a copy of t on its subscriber connection.
func (s *Server) subscribe(q *Participant, t *publishedTrack, renegotiate bool) bool {
	s.mu.Lock()
	if q.left || t.gone || q.subs[t.info.Sid] != nil {
		s.mu.Unlock()
		return false
	}
	sid, stream := t.info.Sid, t.owner.sid+"|"+t.info.Sid
	s.mu.Unlock()

	local, err := webrtc.NewTrackLocalStaticRTP(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus,
		ClockRate: 48000, Channels: 2, SDPFmtpLine: "minptime=10;useinbandfec=1"}, sid, stream)
	if err != nil {
		return false
	}
	sender, err := q.sub.AddTrack(local)
	if err != nil {
		return false
	}
	go drainRTCP(func(b []byte) (int, interface{}, error) { n, a, err := sender.Read(b); return n, a, err })
	d := &downstream{track: local}

	s.mu.Lock()
	if q.left || t.gone || q.subs[sid] != nil {
		s.mu.Unlock()
		_ = q.sub.RemoveTrack(sender)
		return false
	}
	q.subs[sid] = &subscription{track: t, sender: sender, down: d}
	if !t.subscribed {
		t.subscribed = true
		t.owner.sendLocked(&pb.SignalResponse{Message: &pb.SignalResponse_TrackSubscribed{
			TrackSubscribed: &pb.TrackSubscribed{TrackSid: sid}}})
	}
	s.mu.Unlock()
	t.fwd.add(q.sid, d)
	if renegotiate {
		q.subNeg.negotiate(false)
	}
	return true
}

func (s *Server) unsubscribe(q *Participant, sid string) {
	s.mu.Lock()
	sub := q.subs[sid]
	delete(q.subs, sid)
	s.mu.Unlock()
	if sub == nil {
		return
	}
	sub.track.fwd.remove(q.sid)
	_ = q.sub.RemoveTrack(sub.sender)
	q.subNeg.negotiate(false)
}

// unpublish removes a track from its publisher and from everyone who received it.
func (s *Server) unpublish(t *publishedTrack) {
	s.mu.Lock()
	if t.gone {
		s.mu.Unlock()
		return
	}
	t.gone = true
	owner := t.owner
	sid := t.info.Sid
	if owner.tracks[sid] == t {
		delete(owner.tracks, sid)
		owner.version++
		s.broadcastLocked(owner, false)
	}
	var holders []*Participant
	for _, q := range owner.room.participants {
		if q.subs[sid] != nil {
			holders = append(holders, q)
		}
	}
	s.mu.Unlock()
	for _, q := range holders {
		s.unsubscribe(q, sid)
	}
}

// refreshDownstreams reads the audio-level id each subscription negotiated.
func (p *Participant) refreshDownstreams() {
	p.srv.mu.Lock()
	subs := make([]*subscription, 0, len(p.subs))
	for _, sub := range p.subs {
		subs = append(subs, sub)
	}
	p.srv.mu.Unlock()
	for _, sub := range subs {
		id := uint32(0)
		for _, ext := range sub.sender.GetParameters().HeaderExtensions {
			if ext.URI == audioLevelURI {
				id = uint32(ext.ID)
			}
		}
		sub.down.levelID.Store(id)
	}
}

func (s *Server) muteTrack(p *Participant, req *pb.MuteTrackRequest) {
	s.mu.Lock()
	defer s.mu.Unlock()
	if t := p.tracks[req.Sid]; t != nil {
		if t.info.Muted != req.Muted {
			t.info.Muted = req.Muted
			p.version++
			s.broadcastLocked(p, true)
		}
		return
	}
	for _, info := range p.pending {
		if info.Sid == req.Sid {
			info.Muted = req.Muted
			return
		}
	}
	s.refused.Add(1)
	p.sendLocked(&pb.SignalResponse{Message: &pb.SignalResponse_RequestResponse{RequestResponse: &pb.RequestResponse{
		Reason: pb.RequestResponse_NOT_FOUND, Message: "track not found",
		Request: &pb.RequestResponse_Mute{Mute: req}}}})
}

func (s *Server) updateSubscription(p *Participant, req *pb.UpdateSubscription) {
	sids := append([]string{}, req.TrackSids...)
	for _, pt := range req.ParticipantTracks {
		sids = append(sids, pt.TrackSids...)
	}
	for _, sid := range sids {
		if !req.Subscribe {
			s.unsubscribe(p, sid)
			continue
		}
		s.mu.Lock()
		var found *publishedTrack
		for _, q := range p.room.participants {
			if t := q.tracks[sid]; t != nil && q != p {
				found = t
			}
		}
		allowed := p.g.canSubscribe
		s.mu.Unlock()
		if found == nil || !allowed {
			p.send(&pb.SignalResponse{Message: &pb.SignalResponse_SubscriptionResponse{
				SubscriptionResponse: &pb.SubscriptionResponse{TrackSid: sid, Err: pb.SubscriptionError_SE_TRACK_NOTFOUND}}})
			continue
		}
		s.subscribe(p, found, true)
	}
}

// relayData passes a data packet from a publisher's channel to the others' channel of the
// same label, stamped with the sender so that nobody can speak for someone else.
func (s *Server) relayData(p *Participant, label string, data []byte) {
	if !p.g.canPublishData || (label != "_reliable" && label != "_lossy") {
		return
	}
	pkt := &pb.DataPacket{}
	if err := proto.Unmarshal(data, pkt); err != nil {
		s.refused.Add(1)
		return
	}
	pkt.ParticipantIdentity, pkt.ParticipantSid = p.identity, p.sid
	pkt.Kind = pb.DataPacket_RELIABLE
	if label == "_lossy" {
		pkt.Kind = pb.DataPacket_LOSSY
	}
	if user := pkt.GetUser(); user != nil {
		user.ParticipantIdentity, user.ParticipantSid = p.identity, p.sid
	}
	out, err := proto.Marshal(pkt)
	if err != nil {
		return
	}
	wanted := map[string]bool{}
	for _, id := range pkt.DestinationIdentities {
		wanted[id] = true
	}
	s.mu.Lock()
	var channels []*webrtc.DataChannel
	for _, q := range p.room.participants {
		if q != p && (len(wanted) == 0 || wanted[q.identity]) {
			channels = append(channels, q.subChannels[label])
		}
	}
	s.mu.Unlock()
	for _, dc := range channels {
		if dc != nil && dc.ReadyState() == webrtc.DataChannelStateOpen {
			_ = dc.Send(out)
		}
	}
}
