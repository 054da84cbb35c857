package main

import (
	"crypto/rand"
	"encoding/base32"
	"log"
	"net"
	"net/http"
	"strconv"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/ice/v2"
	"github.com/pion/interceptor"
	"github.com/pion/webrtc/v3"

	pb "nivola/livekitpb"
)

// Version told to clients in ServerInfo.
const serverVersion = "nivola-sfu 0.1"

// Signal protocol level this server speaks (resume, speaker deltas, TrackUnpublishedResponse).
const serverProtocol = 15

// A signal message larger than this closes the connection: no message of a voice client comes near it.
const maxSignalMessage = 1 << 20

type Config struct {
	// API key -> secret
	Keys             map[string]string
	PingInterval     int // seconds
	PingTimeout      int // seconds
	DepartureTimeout time.Duration
	// Origin of the chat service told about participants that vanished; empty: nobody is told.
	ServiceURL    string
	ServiceKey    string
	ServiceSecret string
	// Speaker detection period.
	SpeakerInterval time.Duration
	// Serves /test/drop-signal and /test/fault, for clients' tests of lost and refused connections.
	TestHooks bool
}

type Server struct {
	cfg      Config
	api      *webrtc.API
	upgrader websocket.Upgrader

	mu     sync.Mutex
	rooms  map[string]*Room
	closed bool
	// Tokens refused after a removal by the room service, by room and identity.
	revoked map[string]revocation
	// Faults armed through the test hooks.
	faults faultTable

	// Counters read by tests and the benchmark.
	forwarded atomic.Int64
	refused   atomic.Int64
}

func NewServer(cfg Config) (*Server, error) {
	if cfg.PingInterval <= 0 {
		cfg.PingInterval = 5
	}
	if cfg.PingTimeout <= 0 {
		cfg.PingTimeout = 15
	}
	if cfg.DepartureTimeout <= 0 {
		cfg.DepartureTimeout = 10 * time.Second
	}
	if cfg.SpeakerInterval <= 0 {
		cfg.SpeakerInterval = 500 * time.Millisecond
	}
	api, err := newWebRTCAPI()
	if err != nil {
		return nil, err
	}
	return &Server{
		cfg:     cfg,
		api:     api,
		rooms:   map[string]*Room{},
		revoked: map[string]revocation{},
		upgrader: websocket.Upgrader{
			ReadBufferSize:  16 << 10,
			WriteBufferSize: 16 << 10,
			// Clients are native programs and tests, not pages: there is no origin to check.
			CheckOrigin: func(*http.Request) bool { return true },
		},
	}, nil
}

// newWebRTCAPI sets up Opus audio with the audio-level extension (the source of speaker
// detection), NACK and RTCP reports, on loopback UDP only: this server is for local runs.
func newWebRTCAPI() (*webrtc.API, error) {
	media := &webrtc.MediaEngine{}
	if err := media.RegisterCodec(webrtc.RTPCodecParameters{
		RTPCodecCapability: webrtc.RTPCodecCapability{
			MimeType: webrtc.MimeTypeOpus, ClockRate: 48000, Channels: 2,
			SDPFmtpLine:  "minptime=10;useinbandfec=1",
			RTCPFeedback: []webrtc.RTCPFeedback{{Type: "nack"}},
		},
		PayloadType: 111,
	}, webrtc.RTPCodecTypeAudio); err != nil {
		return nil, err
	}
	if err := media.RegisterHeaderExtension(webrtc.RTPHeaderExtensionCapability{URI: audioLevelURI},
		webrtc.RTPCodecTypeAudio); err != nil {
		return nil, err
	}
	// The mid is read from publishers only; forwarded packets carry the subscriber's own.
	if err := media.RegisterHeaderExtension(webrtc.RTPHeaderExtensionCapability{URI: sdesMidURI},
		webrtc.RTPCodecTypeAudio, webrtc.RTPTransceiverDirectionRecvonly); err != nil {
		return nil, err
	}
	registry := &interceptor.Registry{}
	if err := webrtc.ConfigureNack(media, registry); err != nil {
		return nil, err
	}
	if err := webrtc.ConfigureRTCPReports(registry); err != nil {
		return nil, err
	}
	settings := webrtc.SettingEngine{}
	settings.SetNetworkTypes([]webrtc.NetworkType{webrtc.NetworkTypeUDP4})
	settings.SetIPFilter(func(ip net.IP) bool { return ip.IsLoopback() })
	settings.SetIncludeLoopbackCandidate(true)
	settings.SetICEMulticastDNSMode(ice.MulticastDNSModeDisabled)
	return webrtc.NewAPI(webrtc.WithMediaEngine(media), webrtc.WithInterceptorRegistry(registry),
		webrtc.WithSettingEngine(settings)), nil
}

const (
	audioLevelURI = "urn:ietf:params:rtp-hdrext:ssrc-audio-level"
	sdesMidURI    = "urn:ietf:params:rtp-hdrext:sdes:mid"
)

func newSid(prefix string) string {
	var b [10]byte
	_, _ = rand.Read(b[:])
	return prefix + strings.TrimRight(base32.StdEncoding.EncodeToString(b[:]), "=")
}

// Close ends every session, telling the clients the server is shutting down.
func (s *Server) Close() {
	s.mu.Lock()
	s.closed = true
	var all []*Participant
	for _, room := range s.rooms {
		for _, p := range room.participants {
			all = append(all, p)
		}
	}
	s.mu.Unlock()
	for _, p := range all {
		p.sendLeave(pb.DisconnectReason_SERVER_SHUTDOWN, pb.LeaveRequest_DISCONNECT)
		s.removeParticipant(p, pb.DisconnectReason_SERVER_SHUTDOWN, false)
	}
}

// Counters for tests and the benchmark.
func (s *Server) ForwardedPackets() int64 { return s.forwarded.Load() }
func (s *Server) RefusedRequests() int64  { return s.refused.Load() }

func (s *Server) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	switch strings.TrimSuffix(r.URL.Path, "/") {
	case "/rtc/validate":
		if _, aerr := s.authenticate(r); aerr != nil {
			s.refused.Add(1)
			http.Error(w, aerr.text, aerr.status)
			return
		}
		w.Header().Set("Content-Type", "text/plain; charset=utf-8")
		_, _ = w.Write([]byte("success"))
	case "/rtc":
		s.serveSignal(w, r)
	case "/test/drop-signal":
		if !s.cfg.TestHooks || r.Method != http.MethodPost {
			http.NotFound(w, r)
			return
		}
		s.dropSignal(w, r)
	case "/test/fault":
		if !s.cfg.TestHooks || r.Method != http.MethodPost {
			http.NotFound(w, r)
			return
		}
		s.armFault(w, r)
	default:
		if strings.HasPrefix(r.URL.Path, roomServicePrefix) {
			s.serveRoomService(w, r)
			return
		}
		// /rtc/v1 included: its absence makes a single-connection client fall back to /rtc.
		http.NotFound(w, r)
	}
}

func (s *Server) authenticate(r *http.Request) (*grant, *authError) {
	raw, aerr := tokenFromRequest(r)
	if aerr != nil {
		return nil, aerr
	}
	g, aerr := verifyToken(raw, s.cfg.Keys, time.Now())
	if aerr != nil {
		return nil, aerr
	}
	s.mu.Lock()
	revoked := s.revokedLocked(g)
	s.mu.Unlock()
	if revoked {
		return nil, unauthorized("invalid authorization token: revoked by a removal from the room")
	}
	return g, nil
}

func queryBool(v string, absent bool) bool {
	if v == "" {
		return absent
	}
	return v == "1" || v == "true"
}

func (s *Server) serveSignal(w http.ResponseWriter, r *http.Request) {
	if !websocket.IsWebSocketUpgrade(r) {
		http.NotFound(w, r)
		return
	}
	g, aerr := s.authenticate(r)
	if aerr != nil {
		s.refused.Add(1)
		http.Error(w, aerr.text, aerr.status)
		return
	}
	fault := ""
	if s.cfg.TestHooks {
		fault = s.faults.take(g.identity)
	}
	if fault == faultRefuseJoin {
		http.Error(w, "could not join the room (injected fault)", http.StatusInternalServerError)
		return
	}
	q := r.URL.Query()
	protocol, _ := strconv.Atoi(q.Get("protocol"))
	reconnect := queryBool(q.Get("reconnect"), false)
	autoSubscribe := queryBool(q.Get("auto_subscribe"), true)

	s.mu.Lock()
	closed := s.closed
	s.mu.Unlock()
	if closed {
		http.Error(w, "server shutting down", http.StatusServiceUnavailable)
		return
	}

	ws, err := s.upgrader.Upgrade(w, r, nil)
	if err != nil {
		return
	}
	ws.SetReadLimit(maxSignalMessage)
	conn := newSignalConn(ws)
	switch fault {
	case faultCloseBeforeJoin:
		conn.close()
		return
	case faultLeaveFirst:
		conn.sendThenClose(&pb.SignalResponse{Message: &pb.SignalResponse_Leave{Leave: &pb.LeaveRequest{
			Reason: pb.DisconnectReason_JOIN_FAILURE}}})
		conn.wait()
		return
	}

	var p *Participant
	if reconnect {
		p = s.resume(g, q.Get("sid"), protocol, conn)
		if p == nil {
			// The session is gone: the client must join afresh.
			leave := &pb.LeaveRequest{Reason: pb.DisconnectReason_STATE_MISMATCH, Action: pb.LeaveRequest_RECONNECT,
				CanReconnect: protocol <= 12}
			conn.sendThenClose(&pb.SignalResponse{Message: &pb.SignalResponse_Leave{Leave: leave}})
			conn.wait()
			return
		}
	} else {
		p, err = s.join(g, protocol, autoSubscribe, conn)
		if err != nil {
			log.Printf("join of %q failed: %v", g.identity, err)
			leave := &pb.LeaveRequest{Reason: pb.DisconnectReason_JOIN_FAILURE}
			conn.sendThenClose(&pb.SignalResponse{Message: &pb.SignalResponse_Leave{Leave: leave}})
			conn.wait()
			return
		}
	}
	s.applyJoinedFault(p, conn, fault)
	p.readLoop(conn)
}

// dropSignal closes a participant's signal connection without a word, as a network fault would;
// the session stays for a resume.
func (s *Server) dropSignal(w http.ResponseWriter, r *http.Request) {
	q := r.URL.Query()
	s.mu.Lock()
	var conn *signalConn
	if room := s.rooms[q.Get("room")]; room != nil {
		if p := room.participants[q.Get("identity")]; p != nil {
			conn = p.conn
		}
	}
	s.mu.Unlock()
	if conn == nil {
		http.NotFound(w, r)
		return
	}
	conn.close()
	w.WriteHeader(http.StatusNoContent)
}
