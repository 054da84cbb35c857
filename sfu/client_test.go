package main

import (
	"encoding/json"
	"net"
	"net/http"
	"net/url"
	"os"
	"strconv"
	"strings"
	"sync"
	"sync/atomic"
	"testing"
	"time"

	"github.com/golang-jwt/jwt/v4"
	"github.com/gorilla/websocket"
	"github.com/pion/ice/v2"
	"github.com/pion/interceptor"
	"github.com/pion/rtp"
	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"

	pb "nivola/livekitpb"
)

// A LiveKit v0 client in miniature, for the tests and the benchmark: it answers the server's
// offers on its own and records every response so that a test can wait for one.

const (
	testKey    = "testkey"
	testSecret = "test-secret-of-enough-length"
)

// How long a test waits for something that should happen; slow builds stretch it.
var waitLimit = func() time.Duration {
	factor, err := strconv.Atoi(os.Getenv("NIVOLA_TEST_TIMEOUT_FACTOR"))
	if err != nil || factor < 1 {
		factor = 1
	}
	return 10 * time.Second * time.Duration(factor)
}()

func mintToken(t testing.TB, secret string, claims jwt.MapClaims) string {
	t.Helper()
	token := jwt.NewWithClaims(jwt.SigningMethodHS256, claims)
	token.Header = map[string]any{"alg": "HS256"}
	signed, err := token.SignedString([]byte(secret))
	if err != nil {
		t.Fatal(err)
	}
	return signed
}

func joinClaims(identity, room string) jwt.MapClaims {
	return jwt.MapClaims{
		"iss": testKey, "sub": identity, "name": "Name of " + identity,
		"exp": time.Now().Add(time.Hour).Unix(), "nbf": time.Now().Add(-time.Minute).Unix(),
		"video": map[string]any{"roomJoin": true, "room": room, "canPublish": true, "canSubscribe": true,
			"canPublishSources": []string{"microphone"}},
	}
}

func clientAPI() *webrtc.API {
	media := &webrtc.MediaEngine{}
	if err := media.RegisterCodec(webrtc.RTPCodecParameters{
		RTPCodecCapability: webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus, ClockRate: 48000, Channels: 2,
			SDPFmtpLine: "minptime=10;useinbandfec=1"},
		PayloadType: 111,
	}, webrtc.RTPCodecTypeAudio); err != nil {
		panic(err)
	}
	// A mid first, so that the audio level gets a different id than on the server's side.
	for _, uri := range []string{sdesMidURI, audioLevelURI} {
		if err := media.RegisterHeaderExtension(webrtc.RTPHeaderExtensionCapability{URI: uri},
			webrtc.RTPCodecTypeAudio); err != nil {
			panic(err)
		}
	}
	// No NACK or reports: the client stays light, so that the benchmark measures the server.
	registry := &interceptor.Registry{}
	settings := webrtc.SettingEngine{}
	settings.SetNetworkTypes([]webrtc.NetworkType{webrtc.NetworkTypeUDP4})
	settings.SetIPFilter(func(ip net.IP) bool { return ip.IsLoopback() })
	settings.SetIncludeLoopbackCandidate(true)
	settings.SetICEMulticastDNSMode(ice.MulticastDNSModeDisabled)
	return webrtc.NewAPI(webrtc.WithMediaEngine(media), webrtc.WithInterceptorRegistry(registry),
		webrtc.WithSettingEngine(settings))
}

var sharedClientAPI = clientAPI()

type testClient struct {
	t        testing.TB
	base     string
	token    string
	identity string
	join     *pb.JoinResponse

	wsMu sync.Mutex
	ws   *websocket.Conn

	pub, sub *webrtc.PeerConnection
	pubMu    sync.Mutex // description changes of pub
	pubCands []webrtc.ICECandidateInit
	subMu    sync.Mutex
	subCands []webrtc.ICECandidateInit
	pubOffer uint32

	logMu sync.Mutex
	log   []*pb.SignalResponse
	logCh chan struct{} // closed and replaced on every new entry
	ended bool          // the current connection's reader stopped

	// Media received on the subscriber connection.
	packets   atomic.Int64
	levelSeen atomic.Int64 // packets that carried an audio level
	streamsMu sync.Mutex
	streams   []string
	stampSink func(sent time.Time) // with lightReceive

	closed atomic.Bool
	// Counts and stamps received packets without decoding them (the benchmark's listeners): the
	// benchmark's clients share the machine with the server and must cost it little.
	lightReceive atomic.Bool
	// Data channels the server opened, and the packets that came on them.
	dataMu       sync.Mutex
	dataChannels map[string]bool // label -> ordered
	dataPackets  []*pb.DataPacket
	pubData      map[string]*webrtc.DataChannel
	mic          *webrtc.TrackLocalStaticRTP
	micSender    *webrtc.RTPSender
	micLevel     atomic.Uint32 // dBov sent with the tone
	stopTone     chan struct{}
	toneDone     chan struct{}
}

func dialSignal(base, token string, extra url.Values) (*websocket.Conn, *http.Response, error) {
	q := url.Values{"access_token": {token}, "auto_subscribe": {"1"}, "sdk": {"cpp"}, "protocol": {"15"}}
	for k, v := range extra {
		q[k] = v
	}
	u := strings.Replace(base, "http", "ws", 1) + "/rtc?" + q.Encode()
	return websocket.DefaultDialer.Dial(u, nil)
}

func connectClient(t testing.TB, base, token, identity string) *testClient {
	t.Helper()
	c := &testClient{t: t, base: base, token: token, identity: identity, logCh: make(chan struct{}),
		stopTone: make(chan struct{}), toneDone: make(chan struct{})}
	c.micLevel.Store(127)
	var err error
	if c.pub, err = sharedClientAPI.NewPeerConnection(webrtc.Configuration{}); err != nil {
		t.Fatal(err)
	}
	if c.sub, err = sharedClientAPI.NewPeerConnection(webrtc.Configuration{}); err != nil {
		t.Fatal(err)
	}
	t.Cleanup(c.close)
	// Like other clients, ours sends data on channels of its publisher connection.
	c.dataChannels, c.pubData = map[string]bool{}, map[string]*webrtc.DataChannel{}
	for _, label := range []string{"_reliable", "_lossy"} {
		dc, err := c.pub.CreateDataChannel(label, nil)
		if err != nil {
			t.Fatal(err)
		}
		c.pubData[label] = dc
	}
	c.sub.OnDataChannel(func(dc *webrtc.DataChannel) {
		c.dataMu.Lock()
		c.dataChannels[dc.Label()] = dc.Ordered()
		c.dataMu.Unlock()
		dc.OnMessage(func(msg webrtc.DataChannelMessage) {
			pkt := &pb.DataPacket{}
			if proto.Unmarshal(msg.Data, pkt) != nil {
				c.fail("%s: undecodable data packet", c.identity)
				return
			}
			c.dataMu.Lock()
			c.dataPackets = append(c.dataPackets, pkt)
			c.dataMu.Unlock()
		})
	})
	c.pub.OnICECandidate(func(cand *webrtc.ICECandidate) { c.trickle(cand, pb.SignalTarget_PUBLISHER) })
	c.sub.OnICECandidate(func(cand *webrtc.ICECandidate) { c.trickle(cand, pb.SignalTarget_SUBSCRIBER) })
	c.sub.OnTrack(func(remote *webrtc.TrackRemote, _ *webrtc.RTPReceiver) {
		c.streamsMu.Lock()
		c.streams = append(c.streams, remote.StreamID()+" "+remote.ID())
		c.streamsMu.Unlock()
		var levelID uint8
		go func() {
			if c.lightReceive.Load() {
				c.receiveLight(remote)
				return
			}
			for {
				pkt, _, err := remote.ReadRTP()
				if err != nil {
					return
				}
				if levelID == 0 {
					for _, tr := range c.sub.GetTransceivers() {
						if tr.Receiver() != nil && tr.Receiver().Track() == remote {
							for _, ext := range tr.Receiver().GetParameters().HeaderExtensions {
								if ext.URI == audioLevelURI {
									levelID = uint8(ext.ID)
								}
							}
						}
					}
				}
				if levelID != 0 && len(pkt.GetExtension(levelID)) > 0 {
					c.levelSeen.Add(1)
				}
				c.packets.Add(1)
			}
		}()
	})

	ws, resp, err := dialSignal(base, token, nil)
	if err != nil {
		status := 0
		if resp != nil {
			status = resp.StatusCode
		}
		t.Fatalf("%s cannot connect (status %d): %v", identity, status, err)
	}
	c.ws = ws
	first := c.readOne(ws)
	if first == nil || first.GetJoin() == nil {
		t.Fatalf("%s: the first message is not a join: %v", identity, first)
	}
	c.join = first.GetJoin()
	go c.readLoop(ws)
	return c
}

func (c *testClient) readOne(ws *websocket.Conn) *pb.SignalResponse {
	_ = ws.SetReadDeadline(time.Now().Add(waitLimit))
	kind, data, err := ws.ReadMessage()
	_ = ws.SetReadDeadline(time.Time{})
	if err != nil || kind != websocket.BinaryMessage {
		return nil
	}
	resp := &pb.SignalResponse{}
	if proto.Unmarshal(data, resp) != nil {
		return nil
	}
	return resp
}

func (c *testClient) record(resp *pb.SignalResponse) {
	c.logMu.Lock()
	if resp != nil {
		c.log = append(c.log, resp)
	} else {
		c.ended = true
	}
	close(c.logCh)
	c.logCh = make(chan struct{})
	c.logMu.Unlock()
}

func (c *testClient) readLoop(ws *websocket.Conn) {
	for {
		_, data, err := ws.ReadMessage()
		if err != nil {
			c.wsMu.Lock()
			current := c.ws == ws
			c.wsMu.Unlock()
			if current {
				c.record(nil)
			}
			return
		}
		resp := &pb.SignalResponse{}
		if err := proto.Unmarshal(data, resp); err != nil {
			c.fail("%s: undecodable response: %v", c.identity, err)
			continue
		}
		switch m := resp.Message.(type) {
		case *pb.SignalResponse_Offer:
			c.answerOffer(m.Offer)
		case *pb.SignalResponse_Answer:
			c.pubMu.Lock()
			if err := c.pub.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer, SDP: m.Answer.Sdp}); err != nil {
				c.fail("%s: answer refused: %v", c.identity, err)
			}
			for _, cand := range c.pubCands {
				_ = c.pub.AddICECandidate(cand)
			}
			c.pubCands = nil
			c.pubMu.Unlock()
		case *pb.SignalResponse_Trickle:
			var init webrtc.ICECandidateInit
			if err := json.Unmarshal([]byte(m.Trickle.CandidateInit), &init); err != nil {
				c.fail("%s: bad candidate: %v", c.identity, err)
				break
			}
			if m.Trickle.Target == pb.SignalTarget_SUBSCRIBER {
				c.subMu.Lock()
				if c.sub.RemoteDescription() == nil {
					c.subCands = append(c.subCands, init)
				} else {
					_ = c.sub.AddICECandidate(init)
				}
				c.subMu.Unlock()
			} else {
				c.pubMu.Lock()
				if c.pub.RemoteDescription() == nil {
					c.pubCands = append(c.pubCands, init)
				} else {
					_ = c.pub.AddICECandidate(init)
				}
				c.pubMu.Unlock()
			}
		}
		c.record(resp)
	}
}

func (c *testClient) fail(format string, args ...any) {
	if !c.closed.Load() {
		c.t.Errorf(format, args...)
	}
}

func (c *testClient) answerOffer(offer *pb.SessionDescription) {
	c.subMu.Lock()
	defer c.subMu.Unlock()
	if err := c.sub.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: offer.Sdp}); err != nil {
		c.fail("%s: offer refused: %v", c.identity, err)
		return
	}
	for _, cand := range c.subCands {
		_ = c.sub.AddICECandidate(cand)
	}
	c.subCands = nil
	answer, err := c.sub.CreateAnswer(nil)
	if err != nil {
		c.fail("%s: cannot answer: %v", c.identity, err)
		return
	}
	if err := c.sub.SetLocalDescription(answer); err != nil {
		c.fail("%s: cannot set the answer: %v", c.identity, err)
		return
	}
	c.send(&pb.SignalRequest{Message: &pb.SignalRequest_Answer{Answer: &pb.SessionDescription{
		Type: "answer", Sdp: answer.SDP, Id: offer.Id}}})
}

func (c *testClient) trickle(cand *webrtc.ICECandidate, target pb.SignalTarget) {
	if cand == nil {
		return
	}
	init, _ := json.Marshal(cand.ToJSON())
	c.send(&pb.SignalRequest{Message: &pb.SignalRequest_Trickle{Trickle: &pb.TrickleRequest{
		CandidateInit: string(init), Target: target}}})
}

func (c *testClient) send(req *pb.SignalRequest) {
	data, err := proto.Marshal(req)
	if err != nil {
		c.fail("encode: %v", err)
		return
	}
	c.sendRaw(websocket.BinaryMessage, data)
}

func (c *testClient) sendRaw(kind int, data []byte) {
	c.wsMu.Lock()
	defer c.wsMu.Unlock()
	if c.ws != nil {
		_ = c.ws.WriteMessage(kind, data)
	}
}

// waitFor waits for a response after index from that matches, and answers its index.
func (c *testClient) waitFor(from int, what string, match func(*pb.SignalResponse) bool) (int, *pb.SignalResponse) {
	c.t.Helper()
	deadline := time.After(waitLimit)
	for {
		c.logMu.Lock()
		for i := from; i < len(c.log); i++ {
			if match(c.log[i]) {
				resp := c.log[i]
				c.logMu.Unlock()
				return i, resp
			}
		}
		ch := c.logCh
		c.logMu.Unlock()
		select {
		case <-ch:
		case <-deadline:
			c.t.Fatalf("%s: no %s within %v", c.identity, what, waitLimit)
		}
	}
}

func (c *testClient) logLen() int {
	c.logMu.Lock()
	defer c.logMu.Unlock()
	return len(c.log)
}

// waitUntil polls a condition of the client's media counters; media has no event to wait on.
func waitUntil(t testing.TB, what string, cond func() bool) {
	t.Helper()
	waitUntilWithin(t, waitLimit, what, cond)
}

func waitUntilWithin(t testing.TB, limit time.Duration, what string, cond func() bool) {
	t.Helper()
	deadline := time.Now().Add(limit)
	for !cond() {
		if time.Now().After(deadline) {
			t.Fatalf("%s did not happen within %v", what, limit)
		}
		time.Sleep(5 * time.Millisecond)
	}
}

// publishMic announces a microphone track, negotiates it and starts a tone of 20 ms packets.
func (c *testClient) publishMic() *pb.TrackInfo {
	c.t.Helper()
	cid := "mic-" + c.identity
	from := c.logLen()
	c.send(&pb.SignalRequest{Message: &pb.SignalRequest_AddTrack{AddTrack: &pb.AddTrackRequest{
		Cid: cid, Name: "microphone", Type: pb.TrackType_AUDIO, Source: pb.TrackSource_MICROPHONE}}})
	_, resp := c.waitFor(from, "track_published", func(r *pb.SignalResponse) bool {
		return r.GetTrackPublished() != nil && r.GetTrackPublished().Cid == cid
	})
	var err error
	c.mic, err = webrtc.NewTrackLocalStaticRTP(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus,
		ClockRate: 48000, Channels: 2}, cid, "stream-"+c.identity)
	if err != nil {
		c.t.Fatal(err)
	}
	tr, err := c.pub.AddTransceiverFromTrack(c.mic, webrtc.RTPTransceiverInit{Direction: webrtc.RTPTransceiverDirectionSendonly})
	if err != nil {
		c.t.Fatal(err)
	}
	c.micSender = tr.Sender()
	go drainRTCP(func(b []byte) (int, interface{}, error) { n, a, err := c.micSender.Read(b); return n, a, err })
	c.offerPublisher(false)
	go c.tone()
	return resp.GetTrackPublished().Track
}

func (c *testClient) offerPublisher(iceRestart bool) {
	c.t.Helper()
	c.pubMu.Lock()
	offer, err := c.pub.CreateOffer(&webrtc.OfferOptions{ICERestart: iceRestart})
	if err == nil {
		err = c.pub.SetLocalDescription(offer)
	}
	c.pubOffer++
	id := c.pubOffer
	c.pubMu.Unlock()
	if err != nil {
		c.t.Fatal(err)
	}
	from := c.logLen()
	c.send(&pb.SignalRequest{Message: &pb.SignalRequest_Offer{Offer: &pb.SessionDescription{
		Type: "offer", Sdp: offer.SDP, Id: id}}})
	c.waitFor(from, "publisher answer", func(r *pb.SignalResponse) bool {
		return r.GetAnswer() != nil && r.GetAnswer().Id == id
	})
}

// tone sends 20 ms Opus-sized packets with the audio level of micLevel.
func (c *testClient) tone() {
	defer close(c.toneDone)
	ticker := time.NewTicker(20 * time.Millisecond)
	defer ticker.Stop()
	seq, ts := uint16(1), uint32(0)
	payload := make([]byte, 80)
	for {
		select {
		case <-c.stopTone:
			return
		case <-ticker.C:
		}
		var levelID uint8
		for _, ext := range c.micSender.GetParameters().HeaderExtensions {
			if ext.URI == audioLevelURI {
				levelID = uint8(ext.ID)
			}
		}
		pkt := &rtp.Packet{Header: rtp.Header{Version: 2, SequenceNumber: seq, Timestamp: ts, PayloadType: 111},
			Payload: payload}
		if levelID != 0 {
			level, _ := rtp.AudioLevelExtension{Level: uint8(c.micLevel.Load()), Voice: true}.Marshal()
			_ = pkt.Header.SetExtension(levelID, level)
		}
		stampPacket(pkt)
		_ = c.mic.WriteRTP(pkt)
		seq++
		ts += 960
	}
}

// stampPacket puts the send time into the payload, for the benchmark's delay figure.
func stampPacket(pkt *rtp.Packet) {
	now := time.Now().UnixNano()
	for i := 0; i < 8; i++ {
		pkt.Payload[i] = byte(now >> (8 * i))
	}
}

func stampOfPayload(payload []byte) time.Time {
	var ns int64
	for i := 0; i < 8 && i < len(payload); i++ {
		ns |= int64(payload[i]) << (8 * i)
	}
	return time.Unix(0, ns)
}

// dropSignal loses the signal connection without a leave, as a network change does.
func (c *testClient) dropSignal() {
	c.wsMu.Lock()
	old := c.ws
	c.ws = nil
	c.wsMu.Unlock()
	_ = old.UnderlyingConn().Close()
}

// resume opens a new signal connection with reconnect=1 and answers its first message.
func (c *testClient) resume() (*pb.SignalResponse, int) {
	c.t.Helper()
	ws, resp, err := dialSignal(c.base, c.token, url.Values{"reconnect": {"1"}, "sid": {c.join.Participant.Sid},
		"reconnect_reason": {"1"}})
	if err != nil {
		status := 0
		if resp != nil {
			status = resp.StatusCode
		}
		c.t.Fatalf("resume refused (%d): %v", status, err)
	}
	first := c.readOne(ws)
	c.wsMu.Lock()
	c.ws = ws
	c.wsMu.Unlock()
	from := c.logLen()
	c.record(first)
	go c.readLoop(ws)
	return first, from
}

func (c *testClient) leave() {
	c.send(&pb.SignalRequest{Message: &pb.SignalRequest_Leave{Leave: &pb.LeaveRequest{
		Reason: pb.DisconnectReason_CLIENT_INITIATED}}})
	c.wsMu.Lock()
	if c.ws != nil {
		_ = c.ws.WriteMessage(websocket.CloseMessage, websocket.FormatCloseMessage(websocket.CloseNormalClosure, ""))
	}
	c.wsMu.Unlock()
}

func (c *testClient) close() {
	c.closed.Store(true)
	select {
	case <-c.stopTone:
	default:
		close(c.stopTone)
	}
	c.wsMu.Lock()
	if c.ws != nil {
		_ = c.ws.Close()
	}
	c.wsMu.Unlock()
	_ = c.pub.Close()
	_ = c.sub.Close()
}

func (c *testClient) hasStream(prefix string) bool {
	c.streamsMu.Lock()
	defer c.streamsMu.Unlock()
	for _, s := range c.streams {
		if strings.HasPrefix(s, prefix) {
			return true
		}
	}
	return false
}

func isUpdateOf(sid string, state pb.ParticipantInfo_State) func(*pb.SignalResponse) bool {
	return func(r *pb.SignalResponse) bool {
		if r.GetUpdate() == nil {
			return false
		}
		for _, info := range r.GetUpdate().Participants {
			if info.Sid == sid && info.State == state {
				return true
			}
		}
		return false
	}
}

// receiveLight reads a track into one buffer and hands the sink the send stamp only.
func (c *testClient) receiveLight(remote *webrtc.TrackRemote) {
	buf := make([]byte, 1500)
	for {
		n, _, err := remote.Read(buf)
		if err != nil {
			return
		}
		if sink := c.stampSink; sink != nil {
			if payload := rtpPayload(buf[:n]); len(payload) >= 8 {
				sink(stampOfPayload(payload))
			}
		}
		c.packets.Add(1)
	}
}

// rtpPayload finds the payload of an RTP packet without parsing the rest.
func rtpPayload(pkt []byte) []byte {
	if len(pkt) < 12 {
		return nil
	}
	offset := 12 + 4*int(pkt[0]&0x0f)
	if pkt[0]&0x10 != 0 {
		if len(pkt) < offset+4 {
			return nil
		}
		offset += 4 + 4*(int(pkt[offset+2])<<8|int(pkt[offset+3]))
	}
	if len(pkt) < offset {
		return nil
	}
	return pkt[offset:]
}
