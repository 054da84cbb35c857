package main

import (
	"encoding/json"
	"log"
	"sync"

	"github.com/pion/webrtc/v3"

	pb "nivola/livekitpb"
)

// negotiator runs the description exchange of one PeerConnection. On the publisher connection
// the client offers and we answer; on the subscriber connection we offer.
type negotiator struct {
	p      *Participant
	pc     *webrtc.PeerConnection
	target pb.SignalTarget

	// Serialises description changes; remote candidates wait here for the remote description.
	mu          sync.Mutex
	remoteCands []webrtc.ICECandidateInit
	offerID     uint32
	awaiting    bool // an offer of ours is unanswered
	again       bool // something changed while awaiting: offer again after the answer
	// Called after each completed exchange, with mu held.
	onNegotiated func()

	// Our candidates are held while a description is being sent, so that the client never gets
	// a candidate of a new ICE generation before the description that starts it.
	gateMu  sync.Mutex
	holding bool
	held    []*webrtc.ICECandidate
}

func newNegotiator(p *Participant, pc *webrtc.PeerConnection, target pb.SignalTarget) *negotiator {
	n := &negotiator{p: p, pc: pc, target: target}
	pc.OnICECandidate(func(c *webrtc.ICECandidate) {
		if c == nil {
			return
		}
		n.gateMu.Lock()
		defer n.gateMu.Unlock()
		if n.holding {
			n.held = append(n.held, c)
			return
		}
		n.sendCandidate(c)
	})
	return n
}

func (n *negotiator) sendCandidate(c *webrtc.ICECandidate) {
	init, err := json.Marshal(c.ToJSON())
	if err != nil {
		return
	}
	n.p.send(&pb.SignalResponse{Message: &pb.SignalResponse_Trickle{Trickle: &pb.TrickleRequest{
		CandidateInit: string(init), Target: n.target}}})
}

func (n *negotiator) hold() {
	n.gateMu.Lock()
	n.holding = true
	n.gateMu.Unlock()
}

func (n *negotiator) release() {
	n.gateMu.Lock()
	defer n.gateMu.Unlock()
	n.holding = false
	for _, c := range n.held {
		n.sendCandidate(c)
	}
	n.held = nil
}

func (n *negotiator) addRemoteCandidate(init webrtc.ICECandidateInit) {
	n.mu.Lock()
	defer n.mu.Unlock()
	if n.pc.RemoteDescription() == nil {
		n.remoteCands = append(n.remoteCands, init)
		return
	}
	if err := n.pc.AddICECandidate(init); err != nil {
		log.Printf("%s: candidate refused: %v", n.p.identity, err)
	}
}

// With mu held.
func (n *negotiator) flushRemoteCandidates() {
	for _, c := range n.remoteCands {
		if err := n.pc.AddICECandidate(c); err != nil {
			log.Printf("%s: candidate refused: %v", n.p.identity, err)
		}
	}
	n.remoteCands = nil
}

// answer takes the client's offer (publisher connection) and answers it with the same id.
func (n *negotiator) answer(offer *pb.SessionDescription) {
	n.mu.Lock()
	defer n.mu.Unlock()
	// A restart offer from the client restarts our gathering before our answer exists.
	n.hold()
	defer n.release()
	if err := n.pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: offer.Sdp}); err != nil {
		log.Printf("%s: publisher offer refused: %v", n.p.identity, err)
		n.p.srv.refused.Add(1)
		return
	}
	n.flushRemoteCandidates()
	answer, err := n.pc.CreateAnswer(nil)
	if err != nil {
		log.Printf("%s: cannot answer: %v", n.p.identity, err)
		return
	}
	if err := n.pc.SetLocalDescription(answer); err != nil {
		log.Printf("%s: cannot set the answer: %v", n.p.identity, err)
		return
	}
	n.p.send(&pb.SignalResponse{Message: &pb.SignalResponse_Answer{Answer: &pb.SessionDescription{
		Type: "answer", Sdp: answer.SDP, Id: offer.Id}}})
	if n.onNegotiated != nil {
		n.onNegotiated()
	}
}

// negotiate sends a new offer now, or after the pending one is answered. An ICE restart is
// offered at once: the pending offer may have been lost with the old connection.
func (n *negotiator) negotiate(iceRestart bool) {
	n.mu.Lock()
	defer n.mu.Unlock()
	if n.awaiting && !iceRestart {
		n.again = true
		return
	}
	n.offerLocked(iceRestart)
}

func (n *negotiator) offerLocked(iceRestart bool) {
	if n.pc.ConnectionState() == webrtc.PeerConnectionStateClosed {
		return
	}
	if iceRestart && n.pc.SignalingState() == webrtc.SignalingStateHaveLocalOffer {
		// Start over from stable so that the restart offer is a fresh one.
		if err := n.pc.SetLocalDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeRollback}); err != nil {
			log.Printf("%s: rollback failed: %v", n.p.identity, err)
		}
	}
	// An ICE restart starts gathering inside CreateOffer already.
	n.hold()
	defer n.release()
	offer, err := n.pc.CreateOffer(&webrtc.OfferOptions{ICERestart: iceRestart})
	if err != nil {
		log.Printf("%s: cannot offer: %v", n.p.identity, err)
		return
	}
	if err := n.pc.SetLocalDescription(offer); err != nil {
		log.Printf("%s: cannot set the offer: %v", n.p.identity, err)
		return
	}
	n.offerID++
	n.awaiting = true
	n.again = false
	n.p.send(&pb.SignalResponse{Message: &pb.SignalResponse_Offer{Offer: &pb.SessionDescription{
		Type: "offer", Sdp: offer.SDP, Id: n.offerID}}})
}

// acceptAnswer takes the client's answer to our latest offer; an answer to an older one is stale.
func (n *negotiator) acceptAnswer(answer *pb.SessionDescription) {
	n.mu.Lock()
	defer n.mu.Unlock()
	if !n.awaiting || (answer.Id != 0 && answer.Id != n.offerID) {
		n.p.srv.refused.Add(1)
		return
	}
	if err := n.pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer, SDP: answer.Sdp}); err != nil {
		log.Printf("%s: subscriber answer refused: %v", n.p.identity, err)
		n.p.srv.refused.Add(1)
		return
	}
	n.awaiting = false
	n.flushRemoteCandidates()
	if n.onNegotiated != nil {
		n.onNegotiated()
	}
	if n.again {
		n.offerLocked(false)
	}
}

func (p *Participant) handlePublisherOffer(offer *pb.SessionDescription) { p.pubNeg.answer(offer) }

func (p *Participant) handleSubscriberAnswer(answer *pb.SessionDescription) {
	p.subNeg.acceptAnswer(answer)
}
