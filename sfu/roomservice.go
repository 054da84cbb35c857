package main

import (
	"encoding/json"
	"io"
	"log"
	"net/http"
	"strconv"
	"strings"
	"time"

	pb "nivola/livekitpb"
)

// The room service as LiveKit serves it: Twirp over HTTP, JSON bodies, an HS256 token with the
// roomAdmin grant for the room named in the body. Only RemoveParticipant is served: it is what the
// chat service needs when it takes someone out of a call.
const roomServicePrefix = "/twirp/livekit.RoomService/"

// Removing a participant revokes the tokens issued up to a minute ahead unless the caller says
// when (LiveKit's default), so that a token minted by a clock a little ahead is caught too.
const defaultRevokeAhead = time.Minute

// Revocations are kept this long; the chat service's grants live far less.
const revocationMemory = 24 * time.Hour

// Largest request body of the room service; its requests are a few names.
const maxRoomServiceBody = 64 << 10

type revocation struct {
	// Tokens of the identity for the room whose nbf (else iat) is before this are refused.
	before int64
	at     time.Time
}

func revocationKey(room, identity string) string { return room + "\x00" + identity }

// twirpError answers an error in Twirp's JSON form.
func twirpError(w http.ResponseWriter, status int, code, msg string) {
	w.Header().Set("Content-Type", "application/json")
	w.WriteHeader(status)
	body, _ := json.Marshal(map[string]string{"code": code, "msg": msg})
	_, _ = w.Write(body)
}

// int64 fields come as JSON numbers or, from proto3 JSON encoders, as strings.
func jsonInt64(raw json.RawMessage) (int64, bool) {
	if len(raw) == 0 || string(raw) == "null" {
		return 0, true
	}
	var text string
	if json.Unmarshal(raw, &text) == nil {
		v, err := strconv.ParseInt(text, 10, 64)
		return v, err == nil
	}
	var v int64
	return v, json.Unmarshal(raw, &v) == nil
}

func (s *Server) serveRoomService(w http.ResponseWriter, r *http.Request) {
	method := strings.TrimPrefix(r.URL.Path, roomServicePrefix)
	if r.Method != http.MethodPost || method != "RemoveParticipant" {
		twirpError(w, http.StatusNotFound, "bad_route", "no handler for "+r.Method+" "+r.URL.Path)
		return
	}
	if ct := r.Header.Get("Content-Type"); !strings.HasPrefix(ct, "application/json") {
		twirpError(w, http.StatusNotFound, "bad_route", "unexpected Content-Type: "+ct)
		return
	}
	var claims *accessClaims
	raw, aerr := tokenFromRequest(r)
	if aerr == nil {
		claims, aerr = parseToken(raw, s.cfg.Keys, time.Now())
	}
	if aerr != nil {
		s.refused.Add(1)
		http.Error(w, aerr.text, aerr.status)
		return
	}
	body, err := io.ReadAll(http.MaxBytesReader(w, r.Body, maxRoomServiceBody))
	fields := map[string]json.RawMessage{}
	if err != nil || json.Unmarshal(body, &fields) != nil {
		twirpError(w, http.StatusBadRequest, "malformed", "the body is not a JSON object")
		return
	}
	var room, identity string
	_ = json.Unmarshal(fields["room"], &room)
	_ = json.Unmarshal(fields["identity"], &identity)
	revokeField := fields["revoke_token_ts"]
	if revokeField == nil {
		revokeField = fields["revokeTokenTs"]
	}
	revokeBefore, ok := jsonInt64(revokeField)
	if !ok {
		twirpError(w, http.StatusBadRequest, "malformed", "revoke_token_ts is not a number")
		return
	}
	// The admin right is per room: a grant for another room, or a join grant, removes nobody.
	if claims.Video == nil || !claims.Video.RoomAdmin || claims.Video.Room == "" || claims.Video.Room != room {
		s.refused.Add(1)
		twirpError(w, http.StatusForbidden, "permission_denied", "permissions denied")
		return
	}
	if identity == "" {
		twirpError(w, http.StatusBadRequest, "invalid_argument", "identity cannot be empty")
		return
	}
	if revokeBefore == 0 {
		revokeBefore = time.Now().Add(defaultRevokeAhead).Unix()
	}
	if s.removeByService(room, identity, revokeBefore) {
		w.Header().Set("Content-Type", "application/json")
		_, _ = w.Write([]byte("{}"))
		return
	}
	twirpError(w, http.StatusNotFound, "not_found", "participant not found")
}

// removeByService ends the identity's session in room, telling the client it was removed, and
// refuses the identity's tokens for room issued before revokeBefore (Unix seconds). The tokens are
// revoked even when nobody is connected: a grant handed out but not yet used must not join either.
// Answers whether a session was ended.
func (s *Server) removeByService(room, identity string, revokeBefore int64) bool {
	now := time.Now()
	s.mu.Lock()
	for key, rev := range s.revoked {
		if now.Sub(rev.at) > revocationMemory {
			delete(s.revoked, key)
		}
	}
	key := revocationKey(room, identity)
	if rev, ok := s.revoked[key]; !ok || rev.before < revokeBefore {
		s.revoked[key] = revocation{before: revokeBefore, at: now}
	}
	var p *Participant
	if r := s.rooms[room]; r != nil {
		p = r.participants[identity]
	}
	s.mu.Unlock()
	if p == nil {
		return false
	}
	log.Printf("removing %s from %s at the service's request", identity, room)
	p.sendLeave(pb.DisconnectReason_PARTICIPANT_REMOVED, pb.LeaveRequest_DISCONNECT)
	// Not a vanished participant: the service asked for this and knows.
	s.removeParticipant(p, pb.DisconnectReason_PARTICIPANT_REMOVED, false)
	return true
}

// revokedLocked tells whether g was issued before a removal of its identity from its room.
func (s *Server) revokedLocked(g *grant) bool {
	rev, ok := s.revoked[revocationKey(g.room, g.identity)]
	return ok && g.issued.Unix() < rev.before
}
