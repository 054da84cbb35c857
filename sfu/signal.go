package main

import (
	"encoding/json"
	"log"
	"sync"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/webrtc/v3"
	"google.golang.org/protobuf/proto"

	pb "nivola/livekitpb"
)

const (
	signalQueue    = 512
	writeTimeout   = 2 * time.Second
	wsPingInterval = 10 * time.Second
)

// signalConn is one WebSocket of a participant. Writes go through a queue so that nobody
// blocks on a slow client; a client that lets the queue fill up is disconnected.
type signalConn struct {
	ws        *websocket.Conn
	out       chan []byte
	done      chan struct{}
	closeOnce sync.Once
	finished  chan struct{}
}

func newSignalConn(ws *websocket.Conn) *signalConn {
	c := &signalConn{ws: ws, out: make(chan []byte, signalQueue), done: make(chan struct{}),
		finished: make(chan struct{})}
	go c.writeLoop()
	return c
}

// A nil frame in the queue means: close once everything before it is written; an empty one
// means: drop the connection without a close frame once everything before it is written.
func (c *signalConn) writeLoop() {
	defer close(c.finished)
	ticker := time.NewTicker(wsPingInterval)
	defer ticker.Stop()
	for {
		select {
		case frame := <-c.out:
			if frame == nil {
				_ = c.ws.SetWriteDeadline(time.Now().Add(writeTimeout))
				_ = c.ws.WriteMessage(websocket.CloseMessage,
					websocket.FormatCloseMessage(websocket.CloseNormalClosure, ""))
				c.close()
				return
			}
			if len(frame) == 0 {
				c.close()
				return
			}
			_ = c.ws.SetWriteDeadline(time.Now().Add(writeTimeout))
			if err := c.ws.WriteMessage(websocket.BinaryMessage, frame); err != nil {
				c.close()
				return
			}
		case <-ticker.C:
			if err := c.ws.WriteControl(websocket.PingMessage, nil, time.Now().Add(writeTimeout)); err != nil {
				c.close()
				return
			}
		case <-c.done:
			return
		}
	}
}

func (c *signalConn) send(resp *pb.SignalResponse) {
	frame, err := proto.Marshal(resp)
	if err != nil {
		log.Printf("cannot encode a signal response: %v", err)
		return
	}
	select {
	case <-c.done:
	case c.out <- frame:
	default:
		log.Printf("signal queue full; dropping the connection")
		c.close()
	}
}

func (c *signalConn) sendThenClose(resp *pb.SignalResponse) {
	c.send(resp)
	c.finish()
}

// finish closes once what is queued has been written.
func (c *signalConn) finish() {
	select {
	case c.out <- nil:
	case <-c.done:
	default:
		c.close()
	}
}

// drop ends the connection without a close frame once what is queued has been written.
func (c *signalConn) drop() {
	select {
	case c.out <- []byte{}:
	case <-c.done:
	default:
		c.close()
	}
}

func (c *signalConn) close() {
	c.closeOnce.Do(func() {
		close(c.done)
		_ = c.ws.Close()
	})
}

// wait returns once the writer has stopped.
func (c *signalConn) wait() {
	select {
	case <-c.finished:
	case <-time.After(writeTimeout):
		c.close()
	}
}

// readLoop serves one signal connection until it ends. A request that cannot be decoded is
// skipped: a client with a bug in one message should not lose its call.
func (p *Participant) readLoop(conn *signalConn) {
	timeout := time.Duration(p.srv.cfg.PingTimeout) * time.Second
	conn.ws.SetPongHandler(func(string) error {
		return conn.ws.SetReadDeadline(time.Now().Add(timeout))
	})
	left := false
	for !left {
		_ = conn.ws.SetReadDeadline(time.Now().Add(timeout))
		kind, data, err := conn.ws.ReadMessage()
		if err != nil {
			break
		}
		if kind != websocket.BinaryMessage {
			p.srv.refused.Add(1)
			continue
		}
		req := &pb.SignalRequest{}
		if err := proto.Unmarshal(data, req); err != nil {
			p.srv.refused.Add(1)
			log.Printf("%s: undecodable signal request (%d bytes): %v", p.identity, len(data), err)
			continue
		}
		left = p.handle(req)
	}
	conn.close()
	if left {
		p.srv.removeParticipant(p, pb.DisconnectReason_CLIENT_INITIATED, false)
	} else {
		p.srv.connectionLost(p, conn)
	}
}

// handle serves one request; it answers true when the participant left.
func (p *Participant) handle(req *pb.SignalRequest) bool {
	switch m := req.Message.(type) {
	case *pb.SignalRequest_Offer:
		p.handlePublisherOffer(m.Offer)
	case *pb.SignalRequest_Answer:
		p.handleSubscriberAnswer(m.Answer)
	case *pb.SignalRequest_Trickle:
		p.handleTrickle(m.Trickle)
	case *pb.SignalRequest_AddTrack:
		p.srv.addTrack(p, m.AddTrack)
	case *pb.SignalRequest_Mute:
		p.srv.muteTrack(p, m.Mute)
	case *pb.SignalRequest_Subscription:
		p.srv.updateSubscription(p, m.Subscription)
	case *pb.SignalRequest_TrackSetting:
		// Pausing and resizing matter for video only.
	case *pb.SignalRequest_Leave:
		return true
	case *pb.SignalRequest_SyncState:
		// The resumed session's state is already here: nothing of it was lost.
	case *pb.SignalRequest_Ping:
		if p.noPong.Load() {
			break
		}
		p.send(&pb.SignalResponse{Message: &pb.SignalResponse_Pong{Pong: time.Now().UnixMilli()}})
	case *pb.SignalRequest_PingReq:
		if p.noPong.Load() {
			break
		}
		p.send(&pb.SignalResponse{Message: &pb.SignalResponse_PongResp{PongResp: &pb.Pong{
			LastPingTimestamp: m.PingReq.Timestamp, Timestamp: time.Now().UnixMilli()}}})
	case *pb.SignalRequest_UpdateMetadata:
		p.send(&pb.SignalResponse{Message: &pb.SignalResponse_RequestResponse{RequestResponse: &pb.RequestResponse{
			RequestId: m.UpdateMetadata.RequestId, Reason: pb.RequestResponse_NOT_ALLOWED,
			Message: "does not have permission to update own metadata",
			Request: &pb.RequestResponse_UpdateMetadata{UpdateMetadata: m.UpdateMetadata}}}})
	case *pb.SignalRequest_UpdateAudioTrack:
		// Audio features are informational here.
	default:
		// A request of a kind this server does not know.
		p.srv.refused.Add(1)
	}
	return false
}

func (p *Participant) handleTrickle(t *pb.TrickleRequest) {
	var init webrtc.ICECandidateInit
	if err := json.Unmarshal([]byte(t.CandidateInit), &init); err != nil || init.Candidate == "" {
		if t.Final || t.CandidateInit == "" {
			return
		}
		p.srv.refused.Add(1)
		p.send(&pb.SignalResponse{Message: &pb.SignalResponse_RequestResponse{RequestResponse: &pb.RequestResponse{
			Reason: pb.RequestResponse_UNCLASSIFIED_ERROR, Message: "cannot decode the candidate",
			Request: &pb.RequestResponse_Trickle{Trickle: t}}}})
		return
	}
	if t.Target == pb.SignalTarget_SUBSCRIBER {
		p.subNeg.addRemoteCandidate(init)
	} else {
		p.pubNeg.addRemoteCandidate(init)
	}
}
