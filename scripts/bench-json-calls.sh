#!/usr/bin/env bash
# JSON calls against a static peer: wrk (4 threads, 64 keep-alive TLS
# connections) posts the "add" call to Quillon's public server and fetches a
# 10-byte JSON file from nginx (default worker count, TLS), both on loopback,
# one after the other; prints calls/s of each and the ratio Quillon / nginx.
# Everything it starts is stopped and its temporary folder removed.
#
# Usage: scripts/bench-json-calls.sh [path to Quillon]
# Environment: QUILLON_BIN, BENCH_SECONDS (10), BENCH_THREADS (4),
# BENCH_CONNECTIONS (64).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
QUILLON_BIN="${1:-${QUILLON_BIN:-$ROOT/build/bin/Quillon}}"
SECONDS_="${BENCH_SECONDS:-10}"
THREADS="${BENCH_THREADS:-4}"
CONNECTIONS="${BENCH_CONNECTIONS:-64}"
NGINX="${NGINX:-/usr/sbin/nginx}"

for tool in wrk openssl python3 curl "$NGINX"; do
	command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$QUILLON_BIN" ] || { echo "no Quillon program at $QUILLON_BIN (build it first)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-bench-json-XXXXXX)"
chmod 755 "$WORK"
QUILLON_PID=""
NGINX_STARTED=""
cleanup() {
	if [ -n "$QUILLON_PID" ] && kill -0 "$QUILLON_PID" 2>/dev/null; then
		kill -TERM "$QUILLON_PID" 2>/dev/null || true
		for _ in $(seq 1 100); do kill -0 "$QUILLON_PID" 2>/dev/null || break; sleep 0.1; done
		kill -KILL "$QUILLON_PID" 2>/dev/null || true
	fi
	if [ -n "$NGINX_STARTED" ] && [ -f "$WORK/nginx/nginx.pid" ]; then
		"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -s stop 2>/dev/null || true
	fi
	rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
	python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Quillon with a HOME of its own.
export HOME="$WORK/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state" XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$XDG_DATA_HOME/Quillon"
"$QUILLON_BIN" > "$WORK/quillon.log" 2>&1 &
QUILLON_PID=$!
PUBLIC_URL=""
for _ in $(seq 1 300); do
	PUBLIC_URL=$(sed -n 's#^Public server: \(https\?://127\.0\.0\.1:[0-9]*\)/$#\1#p' "$WORK/quillon.log" | head -n1)
	[ -n "$PUBLIC_URL" ] && break
	kill -0 "$QUILLON_PID" 2>/dev/null || { cat "$WORK/quillon.log" >&2; echo "Quillon ended" >&2; exit 1; }
	sleep 0.1
done
[ -n "$PUBLIC_URL" ] || { echo "Quillon's public server did not listen" >&2; exit 1; }
PUBLIC_URL="https://${PUBLIC_URL#*://}"

# The verification value from the server's certificate (docs/client-protocol.md).
CERT="$XDG_DATA_HOME/Quillon/Data/Certificate/cert.pem"
CHASH=$({ openssl x509 -in "$CERT" -outform DER | head -c 4096; printf '\132'; } | sha1sum | cut -c1-40)
VERIFICATION=$(printf 'Qn%sVx' "$CHASH" | sha1sum | cut -c1-40)
BODY="{\"method\":\"add\",\"params\":{\"left\":1,\"right\":2},\"clientInfo\":{\"verification\":\"$VERIFICATION\",\"clientId\":\"bench\"}}"
cat > "$WORK/add.lua" <<LUA
wrk.method = "POST"
wrk.body = '$BODY'
wrk.headers["Content-Type"] = "application/json"
LUA
answer=$(curl -sk -X POST --data "$BODY" "$PUBLIC_URL/json-1.0")
case "$answer" in *'"errorCode":0'*) ;; *) echo "unexpected answer to add: $answer" >&2; exit 1 ;; esac

# nginx, default worker count, TLS, a 10-byte JSON file.
NGINX_PORT=$(free_port)
mkdir -p "$WORK/nginx/logs" "$WORK/nginx/tmp" "$WORK/www"
printf '{"a":1234}' > "$WORK/www/add.json"
chmod -R a+rX "$WORK/www"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
	-keyout "$WORK/nginx/key.pem" -out "$WORK/nginx/cert.pem" 2>/dev/null
cat > "$WORK/nginx/nginx.conf" <<CONF
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 1024; }
http {
	access_log off;
	client_body_temp_path $WORK/nginx/tmp;
	proxy_temp_path $WORK/nginx/tmp;
	fastcgi_temp_path $WORK/nginx/tmp;
	uwsgi_temp_path $WORK/nginx/tmp;
	scgi_temp_path $WORK/nginx/tmp;
	keepalive_requests 1000000;
	server {
		listen 127.0.0.1:$NGINX_PORT ssl;
		ssl_certificate $WORK/nginx/cert.pem;
		ssl_certificate_key $WORK/nginx/key.pem;
		root $WORK/www;
	}
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf"
NGINX_STARTED=1

rate() { # wrk output -> requests/s
	sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p'
}
q=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"${SECONDS_}s" -s "$WORK/add.lua" "$PUBLIC_URL/json-1.0" | rate)
n=$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"${SECONDS_}s" "https://127.0.0.1:$NGINX_PORT/add.json" | rate)
printf '%-40s %12s %12s %8s\n' "case" "Quillon" "nginx" "ratio"
printf '%-40s %12s %12s %8s\n' "\"add\" vs 10-byte file, TLS, -t$THREADS -c$CONNECTIONS" "$q/s" "$n/s" \
	"$(python3 -c "print('%.2f' % ($q / $n))")"
