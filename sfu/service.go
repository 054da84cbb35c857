package main

import (
	"bytes"
	"encoding/json"
	"log"
	"net/http"
	"strings"
	"time"

	"github.com/golang-jwt/jwt/v4"
)

// Path on the chat service told about a participant whose connection ended without a leave.
const vanishedPath = "/internal/voice/participant-left"

// departureClaims are the claims of the report of a vanished participant.
type departureClaims struct {
	jwt.RegisteredClaims
	Room     string `json:"room"`
	Identity string `json:"identity"`
}

// tellServiceVanished lets the chat service drop a participant whose client went away without
// leaving (crash, lost network). The call is signed with the key both sides share.
func (s *Server) tellServiceVanished(room, identity string) {
	if s.cfg.ServiceURL == "" {
		return
	}
	now := time.Now()
	// Users' grants are signed with the same key, so the report says who it comes from and to,
	// and names the room and identity it is about: no grant passes for it, and it reports nothing
	// else if it is caught.
	token, err := jwt.NewWithClaims(jwt.SigningMethodHS256, departureClaims{
		RegisteredClaims: jwt.RegisteredClaims{
			Issuer: s.cfg.ServiceKey, Subject: "nivola-sfu", Audience: jwt.ClaimStrings{"nivola-service"},
			IssuedAt: jwt.NewNumericDate(now), ExpiresAt: jwt.NewNumericDate(now.Add(time.Minute)),
		},
		Room: room, Identity: identity,
	}).SignedString([]byte(s.cfg.ServiceSecret))
	if err != nil {
		return
	}
	body, _ := json.Marshal(map[string]string{"room": room, "identity": identity})
	req, err := http.NewRequest(http.MethodPost, strings.TrimSuffix(s.cfg.ServiceURL, "/")+vanishedPath,
		bytes.NewReader(body))
	if err != nil {
		return
	}
	req.Header.Set("Content-Type", "application/json")
	req.Header.Set("Authorization", "Bearer "+token)
	client := &http.Client{Timeout: 5 * time.Second}
	resp, err := client.Do(req)
	if err != nil {
		log.Printf("cannot tell the service that %s left %s: %v", identity, room, err)
		return
	}
	_ = resp.Body.Close()
	if resp.StatusCode >= 300 {
		log.Printf("the service answered %d when told that %s left %s", resp.StatusCode, identity, room)
	}
}
