package main

import (
	"errors"
	"fmt"
	"net/http"
	"strings"
	"time"

	"github.com/golang-jwt/jwt/v4"
)

// Tokens may be a little early or late: clocks of the issuing service and ours differ.
const tokenLeeway = 60 * time.Second

// VideoGrant is the "video" claim. Pointer fields have defaults when absent.
type VideoGrant struct {
	RoomJoin          bool     `json:"roomJoin,omitempty"`
	Room              string   `json:"room,omitempty"`
	CanPublish        *bool    `json:"canPublish,omitempty"`
	CanSubscribe      *bool    `json:"canSubscribe,omitempty"`
	CanPublishData    *bool    `json:"canPublishData,omitempty"`
	CanPublishSources []string `json:"canPublishSources,omitempty"`
	Hidden            bool     `json:"hidden,omitempty"`
	// Allows the room service calls on Room.
	RoomAdmin bool `json:"roomAdmin,omitempty"`
}

type accessClaims struct {
	jwt.RegisteredClaims
	Name     string      `json:"name,omitempty"`
	Metadata string      `json:"metadata,omitempty"`
	Video    *VideoGrant `json:"video,omitempty"`
}

// grant is what a verified token allows.
type grant struct {
	identity       string
	name           string
	metadata       string
	room           string
	canPublish     bool
	canSubscribe   bool
	canPublishData bool
	// empty: every source
	sources []string
	hidden  bool
	// When the token became valid (nbf, else iat; zero when it names neither): a removal revokes
	// the tokens issued before it.
	issued time.Time
}

func (g *grant) allowsSource(source string) bool {
	if !g.canPublish {
		return false
	}
	if len(g.sources) == 0 {
		return true
	}
	for _, s := range g.sources {
		if s == source {
			return true
		}
	}
	return false
}

// authError carries the HTTP status a refused token is answered with.
type authError struct {
	status int
	text   string
}

func (e *authError) Error() string { return e.text }

func unauthorized(format string, args ...any) *authError {
	return &authError{http.StatusUnauthorized, fmt.Sprintf(format, args...)}
}

// tokenFromRequest takes the token from ?access_token= or an Authorization: Bearer header.
func tokenFromRequest(r *http.Request) (string, *authError) {
	if t := r.URL.Query().Get("access_token"); t != "" {
		return t, nil
	}
	if h := r.Header.Get("Authorization"); h != "" {
		if !strings.HasPrefix(h, "Bearer ") {
			return "", unauthorized("invalid authorization header")
		}
		return strings.TrimPrefix(h, "Bearer "), nil
	}
	return "", unauthorized("invalid authorization token: no token")
}

// parseToken checks an HS256 token's signature under one of keys (API key -> secret) and its
// validity period at now.
func parseToken(raw string, keys map[string]string, now time.Time) (*accessClaims, *authError) {
	claims := &accessClaims{}
	parser := jwt.NewParser(jwt.WithValidMethods([]string{"HS256"}), jwt.WithoutClaimsValidation())
	_, err := parser.ParseWithClaims(raw, claims, func(t *jwt.Token) (any, error) {
		secret, ok := keys[claims.Issuer]
		if claims.Issuer == "" || !ok {
			return nil, errors.New("invalid API key")
		}
		return []byte(secret), nil
	})
	if err != nil {
		return nil, unauthorized("invalid authorization token: %v", err)
	}
	if claims.ExpiresAt == nil {
		return nil, unauthorized("invalid authorization token: exp required")
	}
	if now.After(claims.ExpiresAt.Time.Add(tokenLeeway)) {
		return nil, unauthorized("invalid authorization token: token is expired")
	}
	if claims.NotBefore != nil && now.Add(tokenLeeway).Before(claims.NotBefore.Time) {
		return nil, unauthorized("invalid authorization token: token is not valid yet")
	}
	return claims, nil
}

// verifyToken checks a token that joins a room.
func verifyToken(raw string, keys map[string]string, now time.Time) (*grant, *authError) {
	claims, aerr := parseToken(raw, keys, now)
	if aerr != nil {
		return nil, aerr
	}
	video := claims.Video
	if video == nil || !video.RoomJoin {
		return nil, unauthorized("no permissions to access the room")
	}
	identity := claims.Subject
	if identity == "" {
		identity = claims.ID
	}
	if identity == "" {
		return nil, &authError{http.StatusBadRequest, "identity cannot be empty"}
	}
	if video.Room == "" {
		return nil, &authError{http.StatusBadRequest, "no room name"}
	}
	if len(identity) > 256 || len(video.Room) > 256 {
		return nil, &authError{http.StatusBadRequest, "identity or room name too long"}
	}
	g := &grant{
		identity:     identity,
		name:         claims.Name,
		metadata:     claims.Metadata,
		room:         video.Room,
		canPublish:   video.CanPublish == nil || *video.CanPublish,
		canSubscribe: video.CanSubscribe == nil || *video.CanSubscribe,
		sources:      video.CanPublishSources,
		hidden:       video.Hidden,
	}
	if claims.NotBefore != nil {
		g.issued = claims.NotBefore.Time
	} else if claims.IssuedAt != nil {
		g.issued = claims.IssuedAt.Time
	}
	g.canPublishData = g.canPublish
	if video.CanPublishData != nil {
		g.canPublishData = *video.CanPublishData
	}
	return g, nil
}
