package main

import (
	"net/http"
	"sync"

	pb "nivola/livekitpb"
)

// Faults a client's tests can arm with --test-hooks: POST /test/fault?identity=&mode= makes the
// next signal connection (join or resume) of that identity fail in that way, once.
const (
	// Answer the upgrade with 500, as a server that cannot produce the join response does.
	faultRefuseJoin = "refuse-join"
	// Upgrade, then close without a word: the join never comes.
	faultCloseBeforeJoin = "close-before-join"
	// Upgrade, then answer leave{JOIN_FAILURE} as the first message.
	faultLeaveFirst = "leave-first"
	// Join, then close the connection without a word; the session waits for a resume.
	faultCloseAfterJoin = "close-after-join"
	// Join, then never answer the client's pings, so that it times out.
	faultNoPong = "no-pong"
	// Join, then leave{action: RESUME}: the session stays, the client is to resume.
	faultLeaveResume = "leave-resume"
	// Join, then leave{STATE_MISMATCH, action: RECONNECT}: the session ends, the client is to
	// join afresh.
	faultLeaveReconnect = "leave-reconnect"
)

var knownFaults = map[string]bool{
	faultRefuseJoin: true, faultCloseBeforeJoin: true, faultLeaveFirst: true, faultCloseAfterJoin: true,
	faultNoPong: true, faultLeaveResume: true, faultLeaveReconnect: true,
}

type faultTable struct {
	mu    sync.Mutex
	armed map[string]string // identity -> mode
}

func (f *faultTable) arm(identity, mode string) {
	f.mu.Lock()
	defer f.mu.Unlock()
	if f.armed == nil {
		f.armed = map[string]string{}
	}
	f.armed[identity] = mode
}

// take answers and disarms the fault of identity; "" when none is armed.
func (f *faultTable) take(identity string) string {
	f.mu.Lock()
	defer f.mu.Unlock()
	mode := f.armed[identity]
	delete(f.armed, identity)
	return mode
}

func (s *Server) armFault(w http.ResponseWriter, r *http.Request) {
	q := r.URL.Query()
	identity, mode := q.Get("identity"), q.Get("mode")
	if identity == "" || !knownFaults[mode] {
		http.Error(w, "identity and a known mode are required", http.StatusBadRequest)
		return
	}
	s.faults.arm(identity, mode)
	w.WriteHeader(http.StatusNoContent)
}

// applyJoinedFault does what an armed fault does to a session that has just joined or resumed.
func (s *Server) applyJoinedFault(p *Participant, conn *signalConn, mode string) {
	switch mode {
	case faultCloseAfterJoin:
		conn.drop()
	case faultNoPong:
		p.noPong.Store(true)
	case faultLeaveResume:
		conn.sendThenClose(&pb.SignalResponse{Message: &pb.SignalResponse_Leave{Leave: &pb.LeaveRequest{
			Reason: pb.DisconnectReason_UNKNOWN_REASON, Action: pb.LeaveRequest_RESUME, CanReconnect: true}}})
	case faultLeaveReconnect:
		conn.sendThenClose(&pb.SignalResponse{Message: &pb.SignalResponse_Leave{Leave: &pb.LeaveRequest{
			Reason: pb.DisconnectReason_STATE_MISMATCH, Action: pb.LeaveRequest_RECONNECT, CanReconnect: true}}})
		s.removeParticipant(p, pb.DisconnectReason_STATE_MISMATCH, false)
	}
}
