package main

import (
	"math"
	"time"

	pb "nivola/livekitpb"
)

func (s *Server) speakerLoop(room *Room) {
	ticker := time.NewTicker(s.cfg.SpeakerInterval)
	defer ticker.Stop()
	for {
		select {
		case <-room.stop:
			return
		case <-ticker.C:
			s.updateSpeakers(room)
		}
	}
}

// updateSpeakers tells the room whose speaking changed in the last period: only the changes,
// as clients apply them on top of what they know.
func (s *Server) updateSpeakers(room *Room) {
	s.mu.Lock()
	defer s.mu.Unlock()
	var changes []*pb.SpeakerInfo
	for _, p := range room.participants {
		speaking, level := false, float32(0)
		for _, t := range p.tracks {
			if t.info.Type != pb.TrackType_AUDIO {
				continue
			}
			active, l := t.takeLevels()
			if active && !t.info.Muted {
				speaking = true
				if l > level {
					level = l
				}
			}
		}
		before := room.speakers[p.sid]
		changed := before == nil && speaking ||
			before != nil && (before.Active != speaking || speaking && math.Abs(float64(before.Level-level)) > levelChangeToTell)
		if !changed {
			continue
		}
		info := &pb.SpeakerInfo{Sid: p.sid, Level: level, Active: speaking}
		room.speakers[p.sid] = info
		changes = append(changes, info)
	}
	if len(changes) == 0 {
		return
	}
	msg := &pb.SignalResponse{Message: &pb.SignalResponse_SpeakersChanged{SpeakersChanged: &pb.SpeakersChanged{
		Speakers: changes}}}
	for _, q := range room.participants {
		// Older clients take speakers from the data channel, which this server does not send.
		if q.protocol > 2 {
			q.sendLocked(msg)
		}
	}
}
