package main

import (
	"bufio"
	"fmt"
	"os"
	"os/exec"
	"sort"
	"strconv"
	"strings"
	"sync"
	"testing"
	"time"

	"github.com/pion/rtp"
)

// BenchmarkRoom50: 50 audio participants in one room, each subscribed to everyone; the first
// NIVOLA_BENCH_SPEAKERS of them (all by default) send 50 packets a second. With
// NIVOLA_SFU_PROGRAM set the server runs as its own process and its CPU is measured apart from
// the clients'; otherwise it runs in the benchmark's process. Figures: the server's CPU in
// percent of one core, the delay from the send stamp to the receiving client, and the share of
// packets delivered.
func BenchmarkRoom50(b *testing.B) {
	const participants = 50
	speakers := participants
	if v, err := strconv.Atoi(os.Getenv("NIVOLA_BENCH_SPEAKERS")); err == nil && v > 0 && v <= participants {
		speakers = v
	}
	window := 10 * time.Second

	base, serverPid := benchServer(b)
	setupStart := time.Now()

	var mu sync.Mutex
	var delays []time.Duration
	recording := false
	clients := make([]*testClient, 0, participants)
	for i := 0; i < participants; i++ {
		id := fmt.Sprintf("user-%02d", i)
		c := connectClient(b, base, mintToken(b, testSecret, joinClaims(id, "bench")), id)
		c.latencySink = func(pkt *rtp.Packet) {
			d := time.Since(stampOf(pkt))
			mu.Lock()
			if recording {
				delays = append(delays, d)
			}
			mu.Unlock()
		}
		clients = append(clients, c)
	}
	for i := 0; i < speakers; i++ {
		clients[i].publishMic()
	}
	for i, c := range clients {
		expected := speakers
		if i < speakers {
			expected--
		}
		c := c
		// Setting up 50 x 49 subscriptions takes a while on a small machine.
		waitUntilWithin(b, 3*time.Minute, c.identity+" receiving every speaker", func() bool {
			c.streamsMu.Lock()
			defer c.streamsMu.Unlock()
			return len(c.streams) >= expected
		})
	}

	b.Logf("%d participants, %d speaking, set up in %v", participants, speakers, time.Since(setupStart).Round(time.Millisecond))
	b.ResetTimer()
	for n := 0; n < b.N; n++ {
		cpuBefore := processCPU(serverPid)
		received := int64(0)
		for _, c := range clients {
			received -= c.packets.Load()
		}
		mu.Lock()
		delays, recording = delays[:0], true
		mu.Unlock()
		start := time.Now()
		time.Sleep(window) // the measuring window itself
		mu.Lock()
		recording = false
		sample := append([]time.Duration(nil), delays...)
		mu.Unlock()
		elapsed := time.Since(start)
		cpu := processCPU(serverPid) - cpuBefore
		for _, c := range clients {
			received += c.packets.Load()
		}
		expected := float64(speakers*(participants-1)) * 50 * elapsed.Seconds()
		sort.Slice(sample, func(i, j int) bool { return sample[i] < sample[j] })
		pick := func(q float64) float64 {
			if len(sample) == 0 {
				return 0
			}
			return float64(sample[int(q*float64(len(sample)-1))].Microseconds()) / 1000
		}
		b.ReportMetric(100*cpu.Seconds()/elapsed.Seconds(), "server-cpu-%")
		b.ReportMetric(pick(0.5), "delay-p50-ms")
		b.ReportMetric(pick(0.95), "delay-p95-ms")
		b.ReportMetric(pick(0.99), "delay-p99-ms")
		b.ReportMetric(100*float64(received)/expected, "delivered-%")
		b.ReportMetric(float64(received)/elapsed.Seconds(), "packets/s")
	}
}

// benchServer starts the server: the built program when NIVOLA_SFU_PROGRAM names it, otherwise
// in this process (pid 0 then measures this whole process).
func benchServer(b *testing.B) (string, int) {
	program := os.Getenv("NIVOLA_SFU_PROGRAM")
	if program == "" {
		_, base := startServer(b, Config{})
		return base, os.Getpid()
	}
	cmd := exec.Command(program, "--port", "0", "--key", testKey, "--secret", testSecret, "--lifetime", "10m")
	out, err := cmd.StdoutPipe()
	if err != nil {
		b.Fatal(err)
	}
	cmd.Stderr = os.Stderr
	if err := cmd.Start(); err != nil {
		b.Fatal(err)
	}
	b.Cleanup(func() {
		_ = cmd.Process.Kill()
		_ = cmd.Wait()
	})
	line, err := bufio.NewReader(out).ReadString('\n')
	if err != nil || !strings.HasPrefix(line, "listening ") {
		b.Fatalf("the server said %q (%v)", line, err)
	}
	return strings.TrimSpace(strings.TrimPrefix(line, "listening ")), cmd.Process.Pid
}

// processCPU reads user+system time of a process from /proc.
func processCPU(pid int) time.Duration {
	data, err := os.ReadFile(fmt.Sprintf("/proc/%d/stat", pid))
	if err != nil {
		return 0
	}
	fields := strings.Fields(string(data[strings.LastIndexByte(string(data), ')')+2:]))
	utime, _ := strconv.ParseInt(fields[11], 10, 64)
	stime, _ := strconv.ParseInt(fields[12], 10, 64)
	return time.Duration(utime+stime) * time.Second / 100 // USER_HZ
}
