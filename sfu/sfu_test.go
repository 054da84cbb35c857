package main

import (
	"encoding/json"
	"net/http"
	"net/http/httptest"
	"net/url"
	"strings"
	"testing"
	"time"

	"github.com/golang-jwt/jwt/v4"
	"github.com/gorilla/websocket"
	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"

	pb "nivola/livekitpb"
)

func startServer(t testing.TB, cfg Config) (*Server, string) {
	t.Helper()
	if cfg.Keys == nil {
		cfg.Keys = map[string]string{testKey: testSecret}
	}
	if cfg.SpeakerInterval == 0 {
		cfg.SpeakerInterval = 100 * time.Millisecond
	}
	srv, err := NewServer(cfg)
	if err != nil {
		t.Fatal(err)
	}
	web := httptest.NewServer(srv)
	t.Cleanup(func() {
		srv.Close()
		web.Close()
	})
	return srv, web.URL
}

func TestTokens(t *testing.T) {
	_, base := startServer(t, Config{})
	now := time.Now()
	with := func(change func(jwt.MapClaims)) jwt.MapClaims {
		claims := joinClaims("alice", "room-1")
		change(claims)
		return claims
	}
	video := func(c jwt.MapClaims) map[string]any { return c["video"].(map[string]any) }
	cases := []struct {
		name   string
		token  string
		header string // Authorization instead of the query
		status int
	}{
		{"valid", mintToken(t, testSecret, joinClaims("alice", "room-1")), "", 200},
		{"as bearer header", "", "Bearer " + mintToken(t, testSecret, joinClaims("alice", "room-1")), 200},
		{"header without bearer", "", mintToken(t, testSecret, joinClaims("alice", "room-1")), 401},
		{"no token", "", "", 401},
		{"wrong secret", mintToken(t, "another-secret", joinClaims("alice", "room-1")), "", 401},
		{"unknown key", mintToken(t, testSecret, with(func(c jwt.MapClaims) { c["iss"] = "otherkey" })), "", 401},
		{"no issuer", mintToken(t, testSecret, with(func(c jwt.MapClaims) { delete(c, "iss") })), "", 401},
		{"expired", mintToken(t, testSecret, with(func(c jwt.MapClaims) { c["exp"] = now.Add(-2 * time.Minute).Unix() })), "", 401},
		{"expired within the leeway", mintToken(t, testSecret, with(func(c jwt.MapClaims) { c["exp"] = now.Add(-30 * time.Second).Unix() })), "", 200},
		{"no expiry", mintToken(t, testSecret, with(func(c jwt.MapClaims) { delete(c, "exp") })), "", 401},
		{"not yet valid", mintToken(t, testSecret, with(func(c jwt.MapClaims) { c["nbf"] = now.Add(5 * time.Minute).Unix() })), "", 401},
		{"no video grant", mintToken(t, testSecret, with(func(c jwt.MapClaims) { delete(c, "video") })), "", 401},
		{"roomJoin false", mintToken(t, testSecret, with(func(c jwt.MapClaims) { video(c)["roomJoin"] = false })), "", 401},
		{"empty identity", mintToken(t, testSecret, with(func(c jwt.MapClaims) { delete(c, "sub") })), "", 400},
		{"no room", mintToken(t, testSecret, with(func(c jwt.MapClaims) { delete(video(c), "room") })), "", 400},
		{"garbage", "not.a.token", "", 401},
		{"HS512", func() string {
			tok := jwt.NewWithClaims(jwt.SigningMethodHS512, joinClaims("alice", "room-1"))
			s, _ := tok.SignedString([]byte(testSecret))
			return s
		}(), "", 401},
		{"alg none", func() string {
			tok := jwt.NewWithClaims(jwt.SigningMethodNone, joinClaims("alice", "room-1"))
			s, _ := tok.SignedString(jwt.UnsafeAllowNoneSignatureType)
			return s
		}(), "", 401},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			q := url.Values{}
			if tc.token != "" {
				q.Set("access_token", tc.token)
			}
			header := http.Header{}
			if tc.header != "" {
				header.Set("Authorization", tc.header)
			}
			// The validate endpoint and the upgrade decide alike.
			req, _ := http.NewRequest(http.MethodGet, base+"/rtc/validate?"+q.Encode(), nil)
			req.Header = header.Clone()
			resp, err := http.DefaultClient.Do(req)
			if err != nil {
				t.Fatal(err)
			}
			resp.Body.Close()
			if resp.StatusCode != tc.status {
				t.Errorf("validate answered %d, want %d", resp.StatusCode, tc.status)
			}
			ws, resp, err := websocket.DefaultDialer.Dial(strings.Replace(base, "http", "ws", 1)+"/rtc?"+q.Encode(), header)
			if tc.status == 200 {
				if err != nil {
					t.Fatalf("upgrade refused: %v", err)
				}
				ws.Close()
				return
			}
			if err == nil {
				ws.Close()
				t.Fatal("upgrade accepted")
			}
			if resp == nil || resp.StatusCode != tc.status {
				t.Errorf("upgrade answered %v, want %d", resp, tc.status)
			}
		})
	}
}

// Two participants: one publishes a tone, the other hears it with its level and sees the
// speaker; mute, resume and leave follow.
func TestCall(t *testing.T) {
	srv, base := startServer(t, Config{})
	alice := connectClient(t, base, mintToken(t, testSecret, joinClaims("alice", "room-1")), "alice")
	if alice.join.Room.Name != "room-1" || alice.join.Participant.Identity != "alice" ||
		alice.join.Participant.Name != "Name of alice" || len(alice.join.OtherParticipants) != 0 ||
		alice.join.ServerInfo.Protocol < 15 || !alice.join.SubscriberPrimary {
		t.Fatalf("unexpected join: %v", alice.join)
	}
	aliceSid := alice.join.Participant.Sid
	// The server opens the subscriber connection with its data channels.
	alice.waitFor(0, "subscriber offer", func(r *pb.SignalResponse) bool {
		return r.GetOffer() != nil && strings.Contains(r.GetOffer().Sdp, "webrtc-datachannel")
	})
	track := alice.publishMic()
	if !strings.HasPrefix(track.Sid, "TR_A") || track.Source != pb.TrackSource_MICROPHONE {
		t.Fatalf("unexpected track: %v", track)
	}
	// Its media arrived: the publisher is told its track is live.
	alice.waitFor(0, "own track live", func(r *pb.SignalResponse) bool {
		for _, info := range r.GetUpdate().GetParticipants() {
			if info.Sid == aliceSid && len(info.Tracks) == 1 && info.Tracks[0].Sid == track.Sid {
				return true
			}
		}
		return false
	})

	bob := connectClient(t, base, mintToken(t, testSecret, joinClaims("bob", "room-1")), "bob")
	if len(bob.join.OtherParticipants) != 1 || bob.join.OtherParticipants[0].Sid != aliceSid ||
		len(bob.join.OtherParticipants[0].Tracks) != 1 || bob.join.OtherParticipants[0].Tracks[0].Sid != track.Sid {
		t.Fatalf("bob's join does not show alice's track: %v", bob.join.OtherParticipants)
	}
	bobSid := bob.join.Participant.Sid
	bob.publishMic()
	alice.waitFor(0, "bob active", isUpdateOf(bobSid, pb.ParticipantInfo_ACTIVE))
	alice.waitFor(0, "track_subscribed", func(r *pb.SignalResponse) bool {
		return r.GetTrackSubscribed() != nil && r.GetTrackSubscribed().TrackSid == track.Sid
	})

	// Bob receives the tone under the packed stream id, with the audio level on his own id.
	waitUntil(t, "bob receiving alice", func() bool { return bob.packets.Load() >= 25 })
	if !bob.hasStream(aliceSid + "|" + track.Sid + " " + track.Sid) {
		t.Fatalf("bob's streams: %v", bob.streams)
	}
	if bob.levelSeen.Load() == 0 {
		t.Fatal("forwarded packets carry no audio level")
	}

	// The server's data channels, and data relayed with the sender stamped by the server.
	waitUntil(t, "bob's data channels", func() bool {
		bob.dataMu.Lock()
		defer bob.dataMu.Unlock()
		ordered, haveReliable := bob.dataChannels["_reliable"]
		unordered, haveLossy := bob.dataChannels["_lossy"]
		return haveReliable && haveLossy && ordered && !unordered
	})
	waitUntil(t, "alice's data channel open", func() bool {
		return alice.pubData["_reliable"].ReadyState() == webrtc.DataChannelStateOpen
	})
	forged, _ := proto.Marshal(&pb.DataPacket{ParticipantIdentity: "bob", Value: &pb.DataPacket_User{
		User: &pb.UserPacket{Payload: []byte("hello"), ParticipantIdentity: "bob"}}})
	if err := alice.pubData["_reliable"].Send(forged); err != nil {
		t.Fatal(err)
	}
	waitUntil(t, "bob receiving alice's data", func() bool {
		bob.dataMu.Lock()
		defer bob.dataMu.Unlock()
		return len(bob.dataPackets) > 0
	})
	bob.dataMu.Lock()
	got := bob.dataPackets[0]
	bob.dataMu.Unlock()
	if got.ParticipantIdentity != "alice" || got.ParticipantSid != aliceSid || got.GetUser().GetParticipantIdentity() != "alice" ||
		string(got.GetUser().GetPayload()) != "hello" || got.Kind != pb.DataPacket_RELIABLE {
		t.Fatalf("relayed data packet: %v", got)
	}

	// Loud: alice speaks; quiet again: she stops.
	alice.micLevel.Store(10)
	from := bob.logLen()
	bob.waitFor(from, "alice speaking", func(r *pb.SignalResponse) bool {
		for _, s := range r.GetSpeakersChanged().GetSpeakers() {
			if s.Sid == aliceSid && s.Active && s.Level > 0.2 {
				return true
			}
		}
		return false
	})
	alice.micLevel.Store(127)
	bob.waitFor(from, "alice silent", func(r *pb.SignalResponse) bool {
		for _, s := range r.GetSpeakersChanged().GetSpeakers() {
			if s.Sid == aliceSid && !s.Active {
				return true
			}
		}
		return false
	})

	// Mute reaches both, the publisher included; an unknown track is refused.
	from, aliceFrom := bob.logLen(), alice.logLen()
	alice.send(&pb.SignalRequest{Message: &pb.SignalRequest_Mute{Mute: &pb.MuteTrackRequest{Sid: track.Sid, Muted: true}}})
	mutedUpdate := func(r *pb.SignalResponse) bool {
		for _, info := range r.GetUpdate().GetParticipants() {
			if info.Sid == aliceSid && len(info.Tracks) == 1 && info.Tracks[0].Muted {
				return true
			}
		}
		return false
	}
	bob.waitFor(from, "muted update", mutedUpdate)
	alice.waitFor(aliceFrom, "own muted update", mutedUpdate)
	alice.send(&pb.SignalRequest{Message: &pb.SignalRequest_Mute{Mute: &pb.MuteTrackRequest{Sid: "TR_nothing", Muted: true}}})
	alice.waitFor(aliceFrom, "NOT_FOUND", func(r *pb.SignalResponse) bool {
		return r.GetRequestResponse().GetReason() == pb.RequestResponse_NOT_FOUND && r.GetRequestResponse().GetMute() != nil
	})
	alice.send(&pb.SignalRequest{Message: &pb.SignalRequest_Mute{Mute: &pb.MuteTrackRequest{Sid: track.Sid, Muted: false}}})
	bob.waitFor(from, "unmuted update", func(r *pb.SignalResponse) bool {
		for _, info := range r.GetUpdate().GetParticipants() {
			if info.Sid == aliceSid && len(info.Tracks) == 1 && !info.Tracks[0].Muted {
				return true
			}
		}
		return false
	})

	// Pings, old and new.
	bobFrom := bob.logLen()
	bob.send(&pb.SignalRequest{Message: &pb.SignalRequest_Ping{Ping: 1}})
	bob.send(&pb.SignalRequest{Message: &pb.SignalRequest_PingReq{PingReq: &pb.Ping{Timestamp: 12345}}})
	bob.waitFor(bobFrom, "pong", func(r *pb.SignalResponse) bool { return r.GetPong() > 0 })
	bob.waitFor(bobFrom, "pong_resp", func(r *pb.SignalResponse) bool {
		return r.GetPongResp().GetLastPingTimestamp() == 12345 && r.GetPongResp().GetTimestamp() > 0
	})

	// Bob's signal connection breaks; he resumes. The restart offer comes before its candidates,
	// and media flows again after both connections restarted.
	oldUfrag := iceUfrag(bob.sub.CurrentRemoteDescription().SDP)
	bob.dropSignal()
	first, resumeFrom := bob.resume()
	if first.GetReconnect() == nil {
		t.Fatalf("first message of a resume: %v", first)
	}
	offerAt, offer := bob.waitFor(resumeFrom, "restart offer", func(r *pb.SignalResponse) bool { return r.GetOffer() != nil })
	if iceUfrag(offer.GetOffer().Sdp) == oldUfrag {
		t.Fatal("the offer after a resume does not restart ICE")
	}
	bob.logMu.Lock()
	for i := resumeFrom; i < offerAt; i++ {
		if tr := bob.log[i].GetTrickle(); tr != nil && tr.Target == pb.SignalTarget_SUBSCRIBER {
			bob.logMu.Unlock()
			t.Fatal("a subscriber candidate came before the restart offer")
		}
	}
	bob.logMu.Unlock()
	bob.offerPublisher(true)
	bob.send(&pb.SignalRequest{Message: &pb.SignalRequest_SyncState{SyncState: &pb.SyncState{}}})
	waitUntil(t, "restart applied", func() bool {
		d := bob.sub.CurrentRemoteDescription()
		return d != nil && iceUfrag(d.SDP) != oldUfrag
	})
	before, aliceBefore := bob.packets.Load(), alice.packets.Load()
	waitUntil(t, "media to bob after the resume", func() bool { return bob.packets.Load() >= before+25 })
	waitUntil(t, "media from bob after the resume", func() bool { return alice.packets.Load() >= aliceBefore+25 })
	alice.logMu.Lock()
	for _, r := range alice.log {
		if isUpdateOf(bobSid, pb.ParticipantInfo_DISCONNECTED)(r) {
			t.Error("a resumed participant was shown as gone")
		}
	}
	alice.logMu.Unlock()

	// Alice leaves: bob sees her go and loses her track.
	from = bob.logLen()
	alice.leave()
	_, gone := bob.waitFor(from, "alice disconnected", isUpdateOf(aliceSid, pb.ParticipantInfo_DISCONNECTED))
	if reason := gone.GetUpdate().Participants[0].DisconnectReason; reason != pb.DisconnectReason_CLIENT_INITIATED {
		t.Errorf("leave reason %v", reason)
	}
	srv.mu.Lock()
	remaining := len(srv.rooms["room-1"].participants)
	srv.mu.Unlock()
	if remaining != 1 {
		t.Errorf("%d participants left in the room", remaining)
	}
}

func iceUfrag(sdp string) string {
	for _, line := range strings.Split(sdp, "\n") {
		if strings.HasPrefix(line, "a=ice-ufrag:") {
			return strings.TrimSpace(strings.TrimPrefix(line, "a=ice-ufrag:"))
		}
	}
	return ""
}

func TestDuplicateIdentityAndResumeOfUnknownSession(t *testing.T) {
	_, base := startServer(t, Config{})
	token := mintToken(t, testSecret, joinClaims("alice", "room-1"))
	first := connectClient(t, base, token, "alice")
	second := connectClient(t, base, token, "alice")
	first.waitFor(0, "duplicate identity leave", func(r *pb.SignalResponse) bool {
		return r.GetLeave().GetReason() == pb.DisconnectReason_DUPLICATE_IDENTITY
	})
	if second.join.Participant.Sid == first.join.Participant.Sid || len(second.join.OtherParticipants) != 0 {
		t.Fatalf("second session: %v", second.join)
	}

	// A resume of the replaced session finds nothing and is told to join afresh.
	ws, _, err := dialSignal(base, token, url.Values{"reconnect": {"1"}, "sid": {first.join.Participant.Sid}})
	if err != nil {
		t.Fatal(err)
	}
	defer ws.Close()
	resp := first.readOne(ws)
	if resp.GetLeave() == nil || resp.GetLeave().Action != pb.LeaveRequest_RECONNECT ||
		resp.GetLeave().Reason != pb.DisconnectReason_STATE_MISMATCH {
		t.Fatalf("resume of a replaced session answered %v", resp)
	}
}

// Bad input from one client is refused or skipped, and the server goes on serving everyone.
func TestBadInput(t *testing.T) {
	srv, base := startServer(t, Config{})
	bob := connectClient(t, base, mintToken(t, testSecret, joinClaims("bob", "room-1")), "bob")
	bobSid := bob.join.Participant.Sid

	stillServes := func(c *testClient) {
		t.Helper()
		from := c.logLen()
		stamp := time.Now().UnixNano()
		c.send(&pb.SignalRequest{Message: &pb.SignalRequest_PingReq{PingReq: &pb.Ping{Timestamp: stamp}}})
		c.waitFor(from, "pong", func(r *pb.SignalResponse) bool { return r.GetPongResp().GetLastPingTimestamp() == stamp })
	}

	cases := []struct {
		name string
		kind int
		data []byte
		// The connection is closed for it (instead of the frame being skipped).
		closes bool
	}{
		{"malformed protobuf", websocket.BinaryMessage, []byte{0x0a, 0xff, 0xff, 0xff, 0x7f, 0x01}, false},
		{"unknown message type", websocket.BinaryMessage, []byte{0x9a, 0x06, 0x02, 0x08, 0x01}, false},
		{"text frame", websocket.TextMessage, []byte(`{"ping":"1"}`), false},
		{"undecodable candidate", websocket.BinaryMessage, func() []byte {
			b, _ := proto.Marshal(&pb.SignalRequest{Message: &pb.SignalRequest_Trickle{Trickle: &pb.TrickleRequest{CandidateInit: "{"}}})
			return b
		}(), false},
		{"10 MB frame", websocket.BinaryMessage, make([]byte, 10<<20), true},
	}
	for _, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			identity := "mallory-" + strings.ReplaceAll(tc.name, " ", "-")
			mallory := connectClient(t, base, mintToken(t, testSecret, joinClaims(identity, "room-1")), identity)
			refusedBefore := srv.RefusedRequests()
			mallory.sendRaw(tc.kind, tc.data)
			if tc.closes {
				waitUntil(t, "the connection closed", func() bool {
					mallory.logMu.Lock()
					defer mallory.logMu.Unlock()
					return mallory.ended
				})
			} else {
				// Skipped, counted, and the same connection still answers.
				waitUntil(t, "the frame refused", func() bool { return srv.RefusedRequests() > refusedBefore })
				stillServes(mallory)
			}
			stillServes(bob)
		})
	}

	// A token for another room gets that room, not this one.
	from := bob.logLen()
	eve := connectClient(t, base, mintToken(t, testSecret, joinClaims("eve", "room-2")), "eve")
	if eve.join.Room.Name != "room-2" || len(eve.join.OtherParticipants) != 0 {
		t.Fatalf("a room-2 token sees %v", eve.join.OtherParticipants)
	}
	stillServes(bob)
	bob.logMu.Lock()
	for _, r := range bob.log[from:] {
		for _, info := range r.GetUpdate().GetParticipants() {
			if info.Identity == "eve" {
				t.Error("room-1 was told about a room-2 participant")
			}
		}
	}
	bob.logMu.Unlock()

	// An expired token is refused before the upgrade, and the server still serves.
	expired := joinClaims("late", "room-1")
	expired["exp"] = time.Now().Add(-time.Hour).Unix()
	if _, resp, err := dialSignal(base, mintToken(t, testSecret, expired), nil); err == nil || resp.StatusCode != 401 {
		t.Fatalf("an expired token was not refused with 401: %v", err)
	}

	// A source outside the grant is not allowed.
	from = bob.logLen()
	bob.send(&pb.SignalRequest{Message: &pb.SignalRequest_AddTrack{AddTrack: &pb.AddTrackRequest{
		Cid: "cam", Type: pb.TrackType_VIDEO, Source: pb.TrackSource_CAMERA}}})
	bob.waitFor(from, "NOT_ALLOWED", func(r *pb.SignalResponse) bool {
		return r.GetRequestResponse().GetReason() == pb.RequestResponse_NOT_ALLOWED &&
			r.GetRequestResponse().GetAddTrack().GetCid() == "cam"
	})
	_ = bobSid
}

// A participant whose signal connection ends without a leave is removed after the departure
// time; the others and the chat service are told. One that leaves is not reported.
func TestVanishedParticipant(t *testing.T) {
	type call struct {
		path, authorization string
		body                map[string]string
	}
	calls := make(chan call, 10)
	service := httptest.NewServer(http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		var body map[string]string
		_ = json.NewDecoder(r.Body).Decode(&body)
		calls <- call{r.URL.Path, r.Header.Get("Authorization"), body}
	}))
	defer service.Close()
	_, base := startServer(t, Config{DepartureTimeout: 300 * time.Millisecond, ServiceURL: service.URL,
		ServiceKey: testKey, ServiceSecret: testSecret})

	alice := connectClient(t, base, mintToken(t, testSecret, joinClaims("alice", "room-1")), "alice")
	carol := connectClient(t, base, mintToken(t, testSecret, joinClaims("carol", "room-1")), "carol")
	from := alice.logLen()
	carol.leave()
	alice.waitFor(from, "carol gone", isUpdateOf(carol.join.Participant.Sid, pb.ParticipantInfo_DISCONNECTED))

	bob := connectClient(t, base, mintToken(t, testSecret, joinClaims("bob", "room-1")), "bob")
	bob.dropSignal()
	_, gone := alice.waitFor(0, "bob removed", isUpdateOf(bob.join.Participant.Sid, pb.ParticipantInfo_DISCONNECTED))
	if reason := gone.GetUpdate().Participants[0].DisconnectReason; reason != pb.DisconnectReason_SIGNAL_CLOSE {
		t.Errorf("reason %v", reason)
	}
	var told call
	select {
	case told = <-calls:
	case <-time.After(waitLimit):
		t.Fatal("the service was not told")
	}
	if told.path != vanishedPath || told.body["room"] != "room-1" || told.body["identity"] != "bob" {
		t.Fatalf("the service was told %+v", told)
	}
	claims := &jwt.RegisteredClaims{}
	if _, err := jwt.ParseWithClaims(strings.TrimPrefix(told.authorization, "Bearer "), claims,
		func(*jwt.Token) (any, error) { return []byte(testSecret), nil },
		jwt.WithValidMethods([]string{"HS256"})); err != nil || claims.Issuer != testKey {
		t.Fatalf("the call is not signed with the shared key: %v %v", err, claims)
	}
	// Only bob was reported: carol left.
	select {
	case extra := <-calls:
		t.Fatalf("another report: %+v", extra)
	default:
	}
}

// A publisher that removes its track and renegotiates unpublishes it: the others see it go.
func TestUnpublish(t *testing.T) {
	_, base := startServer(t, Config{})
	alice := connectClient(t, base, mintToken(t, testSecret, joinClaims("alice", "room-1")), "alice")
	bob := connectClient(t, base, mintToken(t, testSecret, joinClaims("bob", "room-1")), "bob")
	aliceSid := alice.join.Participant.Sid
	track := alice.publishMic()
	hasTrack := func(want bool) func(*pb.SignalResponse) bool {
		return func(r *pb.SignalResponse) bool {
			for _, info := range r.GetUpdate().GetParticipants() {
				if info.Sid == aliceSid && (len(info.Tracks) == 1 && info.Tracks[0].Sid == track.Sid) == want {
					return true
				}
			}
			return false
		}
	}
	from, _ := bob.waitFor(0, "alice's track", hasTrack(true))
	waitUntil(t, "bob receiving", func() bool { return bob.packets.Load() > 10 })

	close(alice.stopTone)
	<-alice.toneDone
	if err := alice.pub.RemoveTrack(alice.micSender); err != nil {
		t.Fatal(err)
	}
	alice.offerPublisher(false)
	bob.waitFor(from+1, "alice's track gone", hasTrack(false))
	// And bob's connection no longer carries it.
	bob.waitFor(from+1, "an offer without the track", func(r *pb.SignalResponse) bool {
		return r.GetOffer() != nil && !strings.Contains(r.GetOffer().Sdp, track.Sid)
	})
}
