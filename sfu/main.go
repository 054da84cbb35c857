// nivola-sfu is the voice test server: a small selective forwarding unit that speaks LiveKit's v0
// signalling, so the client can be tested against the protocol it meets in production.
package main

import (
	"flag"
	"fmt"
	"log"
	"net"
	"net/http"
	"os"
	"os/signal"
	"strings"
	"syscall"
	"time"
)

func main() {
	host := flag.String("host", "127.0.0.1", "Address to listen on.")
	port := flag.Int("port", 7880, "Port; 0 picks a free one.")
	key := flag.String("key", "", "API key named in the tokens' iss claim (required).")
	secret := flag.String("secret", "", "Secret that signs the tokens of --key (this or --secret-file is required).")
	// A secret in the arguments can be read by every local user from the process list.
	secretFile := flag.String("secret-file", "", "File holding the secret of --secret.")
	pingInterval := flag.Int("ping-interval", 5, "Seconds between the client's pings, told in the join.")
	pingTimeout := flag.Int("ping-timeout", 15, "Seconds of signal silence after which a connection is dropped.")
	departure := flag.Duration("departure-timeout", 10*time.Second,
		"How long a participant whose signal connection broke may resume before it is removed.")
	serviceURL := flag.String("service-url", "",
		"Origin of the chat service, told when a participant's connection ends without a leave.")
	testHooks := flag.Bool("test-hooks", false,
		"Serve /test/ fault injection (drop a signal connection, arm a fault for a next connection).")
	lifetime := flag.Duration("lifetime", 0, "Stop by itself after this long (0: run until stopped).")
	flag.Parse()

	if *secretFile != "" {
		content, err := os.ReadFile(*secretFile)
		if err != nil {
			fmt.Fprintln(os.Stderr, "nivola-sfu:", err)
			os.Exit(2)
		}
		*secret = strings.TrimSpace(string(content))
	}
	if *key == "" || *secret == "" {
		fmt.Fprintln(os.Stderr, "nivola-sfu: --key and --secret are required")
		os.Exit(2)
	}
	cfg := Config{
		Keys:             map[string]string{*key: *secret},
		PingInterval:     *pingInterval,
		PingTimeout:      *pingTimeout,
		DepartureTimeout: *departure,
		ServiceURL:       *serviceURL,
		ServiceKey:       *key,
		ServiceSecret:    *secret,
		TestHooks:        *testHooks,
	}
	sfu, err := NewServer(cfg)
	if err != nil {
		fmt.Fprintln(os.Stderr, "nivola-sfu:", err)
		os.Exit(1)
	}
	listener, err := net.Listen("tcp", net.JoinHostPort(*host, fmt.Sprint(*port)))
	if err != nil {
		fmt.Fprintf(os.Stderr, "cannot listen on %s:%d: %v\n", *host, *port, err)
		os.Exit(1)
	}
	addr := listener.Addr().(*net.TCPAddr)
	fmt.Printf("listening http://%s:%d\n", addr.IP.String(), addr.Port)
	os.Stdout.Sync()

	stop := make(chan os.Signal, 1)
	signal.Notify(stop, syscall.SIGINT, syscall.SIGTERM)
	go func() {
		if *lifetime > 0 {
			select {
			case <-stop:
			case <-time.After(*lifetime):
				log.Printf("lifetime of %v over", *lifetime)
			}
		} else {
			<-stop
		}
		sfu.Close()
		os.Exit(0)
	}()
	if err := http.Serve(listener, sfu); err != nil {
		log.Fatal(err)
	}
}
