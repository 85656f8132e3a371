#!/usr/bin/env bash
# Slow clients against Quillon's public server, and a further client that
# must be answered meanwhile. From 127.0.0.2 and 127.0.0.3, 64 TLS
# connections each send a JSON call whose body is shorter than its
# Content-Length; from 127.0.0.4, 64 TLS connections trickle their heads a
# line at a time; every few seconds all of them are dropped and opened
# anew (waves). Meanwhile 127.0.0.5 makes a call every 100 ms, in turn a
# JSON "add" over TLS and "/verify" over plain HTTP, each on a new
# connection. Prints, per wave and at the end, how many calls were made,
# how many failed and their slowest, 99th-percentile and median times.
# Exits 1 when a call failed or took a second or more.
#
# Usage: scripts/load-slow-clients.sh [path to Quillon]
# Environment: QUILLON_BIN, LOAD_SECONDS (120), LOAD_WAVE_SECONDS (5),
# LOAD_CONNECTIONS (64 per address).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
QUILLON_BIN="${1:-${QUILLON_BIN:-$ROOT/build/bin/Quillon}}"
NGINX="${NGINX:-/usr/sbin/nginx}"

. "$ROOT/scripts/bench-common.sh"
require_tools python3 openssl
require_quillon "$QUILLON_BIN"

use_quillon_home
start_quillon "$QUILLON_BIN"
PORT="${PUBLIC_URL##*:}"
VERIFICATION=$(verification_value)

python3 - "$PORT" "$VERIFICATION" "${LOAD_SECONDS:-120}" "${LOAD_WAVE_SECONDS:-5}" "${LOAD_CONNECTIONS:-64}" <<'EOF'
import json, socket, ssl, statistics, sys, threading, time

port, verification = int(sys.argv[1]), sys.argv[2]
seconds, wave_seconds, per_address = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
context = ssl.create_default_context()
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE

def connect(source, tls, timeout=10):
    raw = socket.socket()
    raw.settimeout(timeout)
    raw.bind((source, 0))
    raw.connect(("127.0.0.1", port))
    return context.wrap_socket(raw) if tls else raw

short_body = b'POST /json-1.0 HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{"method":'
head_start = b'POST /json-1.0 HTTP/1.1\r\n'
stop = threading.Event()

def attack():
    wave = 0
    while not stop.is_set():
        wave += 1
        held, trickling = [], []
        for source in ("127.0.0.2", "127.0.0.3", "127.0.0.4"):
            for _ in range(per_address):
                if stop.is_set():
                    break
                try:
                    s = connect(source, True, 5)
                    s.sendall(head_start if source == "127.0.0.4" else short_body)
                    (trickling if source == "127.0.0.4" else held).append(s)
                except (OSError, ssl.SSLError):
                    pass  # refused beyond the address's share
        print("wave %d: %d slow connections open" % (wave, len(held) + len(trickling)), flush=True)
        end = time.time() + wave_seconds
        while time.time() < end and not stop.is_set():
            time.sleep(0.5)
            for s in list(trickling):
                try:
                    s.sendall(b"X-Slow: 1\r\n")
                except (OSError, ssl.SSLError):
                    trickling.remove(s)
        for s in held + trickling:
            try:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                s.close()
            except OSError:
                pass

add = json.dumps({"method": "add", "clientInfo": {"verification": verification, "clientId": "load"}}).encode()
calls = [
    (True, b"POST /json-1.0 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: %d\r\n\r\n%s" % (len(add), add)),
    (False, b"GET /verify HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
]

attacker = threading.Thread(target=attack, daemon=True)
attacker.start()
times, failures = [], 0
start = time.time()
n = 0
while time.time() - start < seconds:
    tls, text = calls[n % 2]
    n += 1
    began = time.time()
    answer = b""
    try:
        s = connect("127.0.0.5", tls)
        s.sendall(text)
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
        s.close()
    except (OSError, ssl.SSLError) as e:
        answer = str(e).encode()
    took = time.time() - began
    times.append(took)
    if not answer.startswith(b"HTTP/1.1 200 OK"):
        failures += 1
        print("call %d failed after %.3f s: %r" % (n, took, answer[:80]), flush=True)
    time.sleep(0.1)
stop.set()
times.sort()
p99 = times[min(len(times) - 1, int(len(times) * 0.99))]
print("%d calls from a further address, %d failed; slowest %.3f s, 99th percentile %.3f s, median %.3f s"
      % (len(times), failures, times[-1], p99, statistics.median(times)))
sys.exit(1 if failures or times[-1] >= 1.0 else 0)
EOF
