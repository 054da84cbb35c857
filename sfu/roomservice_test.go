package main

import (
	"bytes"
	"encoding/json"
	"io"
	"net/http"
	"net/url"
	"strconv"
	"testing"
	"time"

	"github.com/golang-jwt/jwt/v4"

	pb "nivola/livekitpb"
)

func adminClaims(room string) jwt.MapClaims {
	return jwt.MapClaims{
		"iss": testKey, "sub": "nivola-service",
		"exp": time.Now().Add(time.Minute).Unix(), "nbf": time.Now().Add(-time.Minute).Unix(),
		"video": map[string]any{"roomAdmin": true, "room": room},
	}
}

// removeParticipant calls the room service; it answers the status and the Twirp error code.
func removeParticipant(t testing.TB, base, token string, body map[string]any) (int, string) {
	t.Helper()
	data, _ := json.Marshal(body)
	req, _ := http.NewRequest(http.MethodPost, base+"/twirp/livekit.RoomService/RemoveParticipant",
		bytes.NewReader(data))
	req.Header.Set("Content-Type", "application/json")
	if token != "" {
		req.Header.Set("Authorization", "Bearer "+token)
	}
	resp, err := http.DefaultClient.Do(req)
	if err != nil {
		t.Fatal(err)
	}
	defer resp.Body.Close()
	answer, _ := io.ReadAll(resp.Body)
	var twirp struct{ Code string }
	_ = json.Unmarshal(answer, &twirp)
	return resp.StatusCode, twirp.Code
}

func validateStatus(t testing.TB, base, token string) int {
	t.Helper()
	resp, err := http.Get(base + "/rtc/validate?" + url.Values{"access_token": {token}}.Encode())
	if err != nil {
		t.Fatal(err)
	}
	resp.Body.Close()
	return resp.StatusCode
}

func (c *testClient) waitEnded(what string) {
	c.t.Helper()
	deadline := time.After(waitLimit)
	for {
		c.logMu.Lock()
		ended, ch := c.ended, c.logCh
		c.logMu.Unlock()
		if ended {
			return
		}
		select {
		case <-ch:
		case <-deadline:
			c.t.Fatalf("%s: %s did not happen within %v", c.identity, what, waitLimit)
		}
	}
}

// The chat service removes a participant through the room service: the session ends with the
// removal's reason, and the tokens issued before the removal no longer join; others are refused
// and leave the session alone.
func TestRoomServiceRemoveParticipant(t *testing.T) {
	srv, base := startServer(t, Config{})
	with := func(room string, change func(jwt.MapClaims)) string {
		claims := adminClaims(room)
		change(claims)
		return mintToken(t, testSecret, claims)
	}
	cases := []struct {
		name     string
		token    func(room string) string
		identity string
		revoke   any // revoke_token_ts; nil: the default
		status   int
		code     string
		removed  bool
	}{
		{"removes and revokes up to a given time", func(room string) string { return mintToken(t, testSecret, adminClaims(room)) },
			"alice", "next second", 200, "", true},
		{"removes and revokes a minute ahead by default", func(room string) string { return mintToken(t, testSecret, adminClaims(room)) },
			"alice", nil, 200, "", true},
		{"unknown participant", func(room string) string { return mintToken(t, testSecret, adminClaims(room)) },
			"nobody", nil, 404, "not_found", false},
		{"admin of another room", func(string) string { return mintToken(t, testSecret, adminClaims("elsewhere")) },
			"alice", nil, 403, "permission_denied", false},
		{"no roomAdmin grant", func(room string) string {
			return with(room, func(c jwt.MapClaims) { delete(c["video"].(map[string]any), "roomAdmin") })
		}, "alice", nil, 403, "permission_denied", false},
		{"a join grant", func(room string) string { return mintToken(t, testSecret, joinClaims("alice", room)) },
			"alice", nil, 403, "permission_denied", false},
		{"expired", func(room string) string {
			return with(room, func(c jwt.MapClaims) { c["exp"] = time.Now().Add(-2 * time.Minute).Unix() })
		}, "alice", nil, 401, "", false},
		{"wrong secret", func(room string) string { return mintToken(t, "another-secret", adminClaims(room)) },
			"alice", nil, 401, "", false},
		{"no token", func(string) string { return "" }, "alice", nil, 401, "", false},
	}
	for i, tc := range cases {
		t.Run(tc.name, func(t *testing.T) {
			room := "rs-" + strconv.Itoa(i)
			oldToken := mintToken(t, testSecret, joinClaims("alice", room))
			alice := connectClient(t, base, oldToken, "alice")
			defer alice.close()
			bob := connectClient(t, base, mintToken(t, testSecret, joinClaims("bob", room)), "bob")
			defer bob.close()

			body := map[string]any{"room": room, "identity": tc.identity}
			nextSecond := time.Now().Unix() + 1
			if tc.revoke != nil {
				// As proto3 JSON writes an int64.
				body["revoke_token_ts"] = strconv.FormatInt(nextSecond, 10)
			}
			status, code := removeParticipant(t, base, tc.token(room), body)
			if status != tc.status || code != tc.code {
				t.Fatalf("answered %d %q, want %d %q", status, code, tc.status, tc.code)
			}
			if !tc.removed {
				// The call was answered, so it was handled: alice must still be in.
				srv.mu.Lock()
				present := alice.srvParticipant(srv, room) != nil
				srv.mu.Unlock()
				if !present || validateStatus(t, base, oldToken) != 200 {
					t.Fatalf("a refused or missed removal touched alice (present %v)", present)
				}
				if tc.identity != "alice" {
					// An identity that was not connected loses its tokens all the same.
					if got := validateStatus(t, base, mintToken(t, testSecret, joinClaims(tc.identity, room))); got != 401 {
						t.Errorf("a token of the removed identity answered %d", got)
					}
				}
				return
			}
			_, leave := alice.waitFor(0, "removal leave", func(r *pb.SignalResponse) bool { return r.GetLeave() != nil })
			if leave.GetLeave().Reason != pb.DisconnectReason_PARTICIPANT_REMOVED ||
				leave.GetLeave().Action != pb.LeaveRequest_DISCONNECT {
				t.Fatalf("removal told as %v", leave.GetLeave())
			}
			alice.waitEnded("the close of the removed session")
			_, update := bob.waitFor(0, "alice's departure", isUpdateOf(alice.join.Participant.Sid, pb.ParticipantInfo_DISCONNECTED))
			for _, info := range update.GetUpdate().Participants {
				if info.Sid == alice.join.Participant.Sid && info.DisconnectReason != pb.DisconnectReason_PARTICIPANT_REMOVED {
					t.Errorf("others told the reason %v", info.DisconnectReason)
				}
			}
			// The old grant neither joins nor resumes; the other's grant still joins.
			if got := validateStatus(t, base, oldToken); got != 401 {
				t.Errorf("the removed participant's token answered %d", got)
			}
			if _, resp, err := dialSignal(base, oldToken, url.Values{"reconnect": {"1"}, "sid": {alice.join.Participant.Sid}}); err == nil || resp.StatusCode != 401 {
				t.Errorf("a resume with the removed participant's token was not refused: %v", err)
			}
			if got := validateStatus(t, base, bob.token); got != 200 {
				t.Errorf("another participant's token answered %d", got)
			}
			// A grant issued after the removal joins; within the default minute ahead it does not.
			fresh := joinClaims("alice", room)
			fresh["nbf"] = nextSecond
			want := 200
			if tc.revoke == nil {
				want = 401
			}
			if got := validateStatus(t, base, mintToken(t, testSecret, fresh)); got != want {
				t.Errorf("a grant issued after the removal answered %d, want %d", got, want)
			}
		})
	}
}

// srvParticipant is the server's record of the client's session in room; srv.mu is held.
func (c *testClient) srvParticipant(srv *Server, room string) *Participant {
	if r := srv.rooms[room]; r != nil {
		if p := r.participants[c.identity]; p != nil && p.sid == c.join.Participant.Sid {
			return p
		}
	}
	return nil
}
