package main

import (
	"net/http"
	"net/url"
	"testing"

	"github.com/gorilla/websocket"
	"google.golang.org/protobuf/proto"

	pb "nivola/livekitpb"
)

// readUntil reads responses until one matches; nil when the connection ends first.
func readUntil(t *testing.T, ws *websocket.Conn, match func(*pb.SignalResponse) bool) *pb.SignalResponse {
	t.Helper()
	reader := &testClient{t: t}
	for {
		resp := reader.readOne(ws)
		if resp == nil || match(resp) {
			return resp
		}
	}
}

func sendRequest(t *testing.T, ws *websocket.Conn, req *pb.SignalRequest) {
	t.Helper()
	data, _ := proto.Marshal(req)
	if err := ws.WriteMessage(websocket.BinaryMessage, data); err != nil {
		t.Fatal(err)
	}
}

func isLeave(r *pb.SignalResponse) bool { return r.GetLeave() != nil }

// Faults armed through the test hooks hit the next connection of their identity, once, in the
// way a client's tests need: a refused or broken join, a lost connection, silent pings, and the
// server's leave asking for a resume or a fresh join.
func TestFaultInjection(t *testing.T) {
	_, base := startServer(t, Config{TestHooks: true})
	cases := []struct {
		mode  string
		check func(t *testing.T, token string)
	}{
		{faultRefuseJoin, func(t *testing.T, token string) {
			if _, resp, err := dialSignal(base, token, nil); err == nil || resp == nil || resp.StatusCode != 500 {
				t.Fatalf("the join was not refused with 500: %v", err)
			}
		}},
		{faultCloseBeforeJoin, func(t *testing.T, token string) {
			ws, _, err := dialSignal(base, token, nil)
			if err != nil {
				t.Fatal(err)
			}
			defer ws.Close()
			if resp := readUntil(t, ws, func(*pb.SignalResponse) bool { return true }); resp != nil {
				t.Fatalf("the connection said %v before it closed", resp)
			}
		}},
		{faultLeaveFirst, func(t *testing.T, token string) {
			ws, _, err := dialSignal(base, token, nil)
			if err != nil {
				t.Fatal(err)
			}
			defer ws.Close()
			first := readUntil(t, ws, func(*pb.SignalResponse) bool { return true })
			if first.GetLeave().GetReason() != pb.DisconnectReason_JOIN_FAILURE {
				t.Fatalf("the first message is %v", first)
			}
		}},
		{faultCloseAfterJoin, func(t *testing.T, token string) {
			ws, _, err := dialSignal(base, token, nil)
			if err != nil {
				t.Fatal(err)
			}
			defer ws.Close()
			join := readUntil(t, ws, func(*pb.SignalResponse) bool { return true }).GetJoin()
			if join == nil {
				t.Fatal("no join first")
			}
			if resp := readUntil(t, ws, isLeave); resp != nil {
				t.Fatalf("a leave came: %v", resp)
			}
			// Lost without a word: the session waits for the resume.
			again, _, err := dialSignal(base, token, url.Values{"reconnect": {"1"}, "sid": {join.Participant.Sid}})
			if err != nil {
				t.Fatal(err)
			}
			defer again.Close()
			if readUntil(t, again, func(*pb.SignalResponse) bool { return true }).GetReconnect() == nil {
				t.Fatal("the resume was not answered with reconnect")
			}
		}},
		{faultNoPong, func(t *testing.T, token string) {
			ws, _, err := dialSignal(base, token, nil)
			if err != nil {
				t.Fatal(err)
			}
			defer ws.Close()
			readUntil(t, ws, func(r *pb.SignalResponse) bool { return r.GetJoin() != nil })
			sendRequest(t, ws, &pb.SignalRequest{Message: &pb.SignalRequest_PingReq{PingReq: &pb.Ping{Timestamp: 1}}})
			sendRequest(t, ws, &pb.SignalRequest{Message: &pb.SignalRequest_Ping{Ping: 2}})
			// Requests are served in order: the answer to this one proves the pings were read.
			sendRequest(t, ws, &pb.SignalRequest{Message: &pb.SignalRequest_UpdateMetadata{
				UpdateMetadata: &pb.UpdateParticipantMetadata{RequestId: 9}}})
			resp := readUntil(t, ws, func(r *pb.SignalResponse) bool {
				return r.GetRequestResponse() != nil || r.GetPong() != 0 || r.GetPongResp() != nil
			})
			if resp.GetRequestResponse().GetRequestId() != 9 {
				t.Fatalf("answered %v before the request after the pings", resp)
			}
		}},
		{faultLeaveResume, func(t *testing.T, token string) {
			ws, _, err := dialSignal(base, token, nil)
			if err != nil {
				t.Fatal(err)
			}
			defer ws.Close()
			join := readUntil(t, ws, func(r *pb.SignalResponse) bool { return r.GetJoin() != nil }).GetJoin()
			if leave := readUntil(t, ws, isLeave).GetLeave(); leave.GetAction() != pb.LeaveRequest_RESUME {
				t.Fatalf("leave %v", leave)
			}
			again, _, err := dialSignal(base, token, url.Values{"reconnect": {"1"}, "sid": {join.Participant.Sid}})
			if err != nil {
				t.Fatal(err)
			}
			defer again.Close()
			if readUntil(t, again, func(*pb.SignalResponse) bool { return true }).GetReconnect() == nil {
				t.Fatal("the resume was not answered with reconnect")
			}
		}},
		{faultLeaveReconnect, func(t *testing.T, token string) {
			ws, _, err := dialSignal(base, token, nil)
			if err != nil {
				t.Fatal(err)
			}
			defer ws.Close()
			join := readUntil(t, ws, func(r *pb.SignalResponse) bool { return r.GetJoin() != nil }).GetJoin()
			leave := readUntil(t, ws, isLeave).GetLeave()
			if leave.GetAction() != pb.LeaveRequest_RECONNECT || leave.GetReason() != pb.DisconnectReason_STATE_MISMATCH {
				t.Fatalf("leave %v", leave)
			}
			// The session is over: a resume is told to join afresh.
			again, _, err := dialSignal(base, token, url.Values{"reconnect": {"1"}, "sid": {join.Participant.Sid}})
			if err != nil {
				t.Fatal(err)
			}
			defer again.Close()
			if readUntil(t, again, func(*pb.SignalResponse) bool { return true }).GetLeave().GetAction() != pb.LeaveRequest_RECONNECT {
				t.Fatal("the resume of the ended session was not told to reconnect")
			}
		}},
	}
	for _, tc := range cases {
		t.Run(tc.mode, func(t *testing.T) {
			identity := "f-" + tc.mode
			token := mintToken(t, testSecret, joinClaims(identity, "faults"))
			resp, err := http.Post(base+"/test/fault?"+url.Values{"identity": {identity}, "mode": {tc.mode}}.Encode(), "", nil)
			if err != nil || resp.StatusCode != http.StatusNoContent {
				t.Fatalf("arming answered %v %v", resp, err)
			}
			resp.Body.Close()
			tc.check(t, token)
			// Once only: the next join is served.
			ws, _, err := dialSignal(base, token, nil)
			if err != nil {
				t.Fatalf("the next join was refused: %v", err)
			}
			defer ws.Close()
			if readUntil(t, ws, func(*pb.SignalResponse) bool { return true }).GetJoin() == nil {
				t.Fatal("the next join got no join response")
			}
		})
	}
	// Without the hooks the endpoint is not there.
	_, plainBase := startServer(t, Config{})
	resp, err := http.Post(plainBase+"/test/fault?identity=x&mode="+faultNoPong, "", nil)
	if err != nil || resp.StatusCode != http.StatusNotFound {
		t.Fatalf("a server without hooks answered %v %v", resp, err)
	}
	resp.Body.Close()
}
