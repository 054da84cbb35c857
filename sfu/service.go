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

// tellServiceVanished lets the chat service drop a participant whose client went away without
// leaving (crash, lost network). The call is signed with the key both sides share.
func (s *Server) tellServiceVanished(room, identity string) {
	if s.cfg.ServiceURL == "" {
		return
	}
	now := time.Now()
	token, err := jwt.NewWithClaims(jwt.SigningMethodHS256, jwt.RegisteredClaims{
		Issuer: s.cfg.ServiceKey, Subject: "nivola-sfu",
		IssuedAt: jwt.NewNumericDate(now), ExpiresAt: jwt.NewNumericDate(now.Add(time.Minute)),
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
