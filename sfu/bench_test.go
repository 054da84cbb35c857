package main

import (
	"bufio"
	"fmt"
	"os"
	"os/exec"
	"runtime"
	"sort"
	"strconv"
	"strings"
	"sync"
	"testing"
	"time"
)

// BenchmarkRoom50: 50 audio participants in one room, each subscribed to everyone; the first
// NIVOLA_BENCH_SPEAKERS of them (all by default) send 50 packets a second, as a few people talking
// at once do. With NIVOLA_SFU_PROGRAM set the server runs as its own process and its CPU is read
// from /proc apart from the clients'; otherwise it runs in the benchmark's process. The clients
// only count what they receive and read its send stamp, so that on a small machine they leave the
// server the CPU. Figures: the server's CPU in percent of one core, the clients' (this process's)
// likewise, how busy the whole machine was (100 % = every core), the delay from the send stamp to
// the receiving client, and the share of packets delivered. A machine near 100 % busy starves the
// server: its figures then say little, and the log line says so.
func BenchmarkRoom50(b *testing.B) {
	const participants = 50
	speakers := participants
	if v, err := strconv.Atoi(os.Getenv("NIVOLA_BENCH_SPEAKERS")); err == nil && v > 0 && v <= participants {
		speakers = v
	}
	window := 10 * time.Second
	if v, err := strconv.Atoi(os.Getenv("NIVOLA_BENCH_SECONDS")); err == nil && v > 0 {
		window = time.Duration(v) * time.Second
	}

	if os.Getenv("NIVOLA_BENCH_PRIORITY") != "" {
		raisePriority(b)
	}
	base, serverPid := benchServer(b)
	setupStart := time.Now()

	var mu sync.Mutex
	delays := make([]time.Duration, 0, 1<<20)
	recording := false
	clients := make([]*testClient, 0, participants)
	for i := 0; i < participants; i++ {
		id := fmt.Sprintf("user-%02d", i)
		claims := joinClaims(id, "bench")
		if i >= speakers {
			// Listeners never publish: no publisher connection is negotiated.
			claims["video"].(map[string]any)["canPublish"] = false
		}
		c := connectClient(b, base, mintToken(b, testSecret, claims), id)
		c.stampSink = func(sent time.Time) {
			d := time.Since(sent)
			mu.Lock()
			if recording {
				delays = append(delays, d)
			}
			mu.Unlock()
		}
		c.lightReceive.Store(true)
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
		loadBefore := loadAverage()
		cpuBefore, selfBefore := processCPU(serverPid), processCPU(os.Getpid())
		waitBefore := runQueueWait(serverPid)
		busyBefore, totalBefore := machineCPU()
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
		cpu, self := processCPU(serverPid)-cpuBefore, processCPU(os.Getpid())-selfBefore
		wait := runQueueWait(serverPid) - waitBefore
		busyAfter, totalAfter := machineCPU()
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
		machineBusy := 0.0
		if totalAfter > totalBefore {
			machineBusy = 100 * float64(busyAfter-busyBefore) / float64(totalAfter-totalBefore)
		}
		serverCPU := 100 * cpu.Seconds() / elapsed.Seconds()
		clientsCPU := 100 * self.Seconds() / elapsed.Seconds()
		b.ReportMetric(serverCPU, "server-cpu-%")
		if serverPid != os.Getpid() {
			b.ReportMetric(clientsCPU, "clients-cpu-%")
		}
		b.ReportMetric(machineBusy, "machine-busy-%")
		b.ReportMetric(pick(0.5), "delay-p50-ms")
		b.ReportMetric(pick(0.95), "delay-p95-ms")
		b.ReportMetric(pick(0.99), "delay-p99-ms")
		b.ReportMetric(100*float64(received)/expected, "delivered-%")
		b.ReportMetric(float64(received)/elapsed.Seconds(), "packets/s")
		// Time the server's threads were ready to run but waited for a core (summed over its
		// threads, so it can pass 100 %): against its run time, the sign of a starved server.
		serverWait := 100 * wait.Seconds() / elapsed.Seconds()
		b.ReportMetric(serverWait, "server-runqueue-wait-%")
		ours := serverCPU
		if serverPid != os.Getpid() {
			ours += clientsCPU
		}
		capacity := 100 * float64(runtime.NumCPU())
		// What the rest of the machine used (other programs, interrupts), in percent of one core.
		others := machineBusy*capacity/100 - ours
		verdict := "the machine had room"
		switch {
		case machineBusy > 90 && ours > 0.8*capacity:
			verdict = "SATURATED by the benchmark itself: the server's CPU is a ceiling, not its need"
		case machineBusy > 90:
			verdict = "busy with other programs"
		}
		b.Logf("load average %s before, %s after; %d cores %.0f%% busy: %s; server ran %.0f%% and waited %.0f%%, "+
			"clients ran %.0f%%, the rest of the machine %.0f%% of a core",
			loadBefore, loadAverage(), runtime.NumCPU(), machineBusy, verdict, serverCPU, serverWait, clientsCPU, others)
	}
}

// raisePriority gives this session's scheduling group (the benchmark and the server it starts)
// precedence over other programs, so that on a shared machine other builds do not starve the
// server; the nice value before is restored at the end. It needs root and autogroups; where it
// fails the log says so. Run it under setsid: the whole session shares the group.
func raisePriority(b *testing.B) {
	const path = "/proc/self/autogroup"
	data, err := os.ReadFile(path)
	if err == nil {
		err = os.WriteFile(path, []byte("-15"), 0)
	}
	if err != nil {
		b.Logf("cannot raise the priority: %v", err)
		return
	}
	// "/autogroup-N nice V"
	fields := strings.Fields(string(data))
	before := fields[len(fields)-1]
	b.Logf("scheduling group at nice -15 (was %s)", before)
	b.Cleanup(func() { _ = os.WriteFile(path, []byte(before), 0) })
}

// loadAverage is the first three fields of /proc/loadavg.
func loadAverage() string {
	data, err := os.ReadFile("/proc/loadavg")
	if err != nil {
		return "?"
	}
	fields := strings.Fields(string(data))
	if len(fields) < 3 {
		return "?"
	}
	return strings.Join(fields[:3], " ")
}

// machineCPU reads the busy and total ticks of every core from /proc/stat.
func machineCPU() (busy, total int64) {
	data, err := os.ReadFile("/proc/stat")
	if err != nil {
		return 0, 0
	}
	line := strings.SplitN(string(data), "\n", 2)[0]
	fields := strings.Fields(line)
	// user nice system idle iowait irq softirq steal; guest time is counted in user already.
	for i, f := range fields[1:] {
		if i >= 8 {
			break
		}
		v, _ := strconv.ParseInt(f, 10, 64)
		total += v
		// idle and iowait
		if i != 3 && i != 4 {
			busy += v
		}
	}
	return busy, total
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

// runQueueWait sums the time the threads of a process waited on a run queue
// (/proc/PID/task/TID/schedstat, second field, nanoseconds).
func runQueueWait(pid int) time.Duration {
	tasks, err := os.ReadDir(fmt.Sprintf("/proc/%d/task", pid))
	if err != nil {
		return 0
	}
	var total int64
	for _, task := range tasks {
		data, err := os.ReadFile(fmt.Sprintf("/proc/%d/task/%s/schedstat", pid, task.Name()))
		if err != nil {
			continue
		}
		if fields := strings.Fields(string(data)); len(fields) >= 2 {
			v, _ := strconv.ParseInt(fields[1], 10, 64)
			total += v
		}
	}
	return time.Duration(total)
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
