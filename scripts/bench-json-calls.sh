#!/usr/bin/env bash
# JSON calls against a static peer: wrk (4 threads, 64 keep-alive TLS
# connections) posts the "add" call to Quillon's public server and fetches a
# 10-byte JSON file from nginx (worker_processes auto, TLS with the protocol
# and key size that Quillon's TLS has, both printed), both on
# loopback. Both servers run on the same cores, wrk on the others
# (bench-common.sh); BENCH_PAIRS interleaved pairs (Quillon first in odd
# pairs, nginx first in even ones). Prints the median calls/s of each side
# and the min and median of the pairs' ratios Quillon / nginx. Everything it
# starts is stopped and its temporary folder removed.
#
# Usage: scripts/bench-json-calls.sh [path to Quillon]
# Environment: QUILLON_BIN, BENCH_SECONDS (10), BENCH_THREADS (4),
# BENCH_CONNECTIONS (64), BENCH_PAIRS (3), BENCH_SERVER_CORES,
# BENCH_CLIENT_CORES.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
QUILLON_BIN="${1:-${QUILLON_BIN:-$ROOT/build/bin/Quillon}}"
SECONDS_="${BENCH_SECONDS:-10}"
THREADS="${BENCH_THREADS:-4}"
CONNECTIONS="${BENCH_CONNECTIONS:-64}"
PAIRS="${BENCH_PAIRS:-3}"
NGINX="${NGINX:-/usr/sbin/nginx}"

. "$ROOT/scripts/bench-common.sh"
require_tools wrk openssl python3 curl taskset "$NGINX"
require_quillon "$QUILLON_BIN"

# Quillon with a HOME of its own.
use_quillon_home
start_quillon "$QUILLON_BIN"
PUBLIC_URL="https://${PUBLIC_URL#*://}"

VERIFICATION=$(verification_value)
BODY="{\"method\":\"add\",\"params\":{\"left\":1,\"right\":2},\"clientInfo\":{\"verification\":\"$VERIFICATION\",\"clientId\":\"bench\"}}"
cat > "$WORK/add.lua" <<LUA
wrk.method = "POST"
wrk.body = '$BODY'
wrk.headers["Content-Type"] = "application/json"
LUA
answer=$(curl -sk -X POST --data "$BODY" "$PUBLIC_URL/json-1.0")
case "$answer" in *'"errorCode":0'*) ;; *) echo "unexpected answer to add: $answer" >&2; exit 1 ;; esac

# nginx, one worker per core, TLS as Quillon's (protocol and key size), a
# 10-byte JSON file.
NGINX_PORT=$(free_port)
mkdir -p "$WORK/nginx/logs" "$WORK/nginx/tmp" "$WORK/www"
printf '{"a":1234}' > "$WORK/www/add.json"
chmod -R a+rX "$WORK/www"
TLS_LINES=$(nginx_tls_like "${PUBLIC_URL#https://}" "$WORK/nginx")
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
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
		$TLS_LINES
		root $WORK/www;
	}
}
CONF
start_nginx

rate() { # wrk output -> requests/s
	sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p'
}
quillon_rate() {
	on_client_cores wrk -t"$THREADS" -c"$CONNECTIONS" -d"${SECONDS_}s" -s "$WORK/add.lua" "$PUBLIC_URL/json-1.0" | rate
}
nginx_rate() {
	on_client_cores wrk -t"$THREADS" -c"$CONNECTIONS" -d"${SECONDS_}s" "https://127.0.0.1:$NGINX_PORT/add.json" | rate
}

echo "servers on CPUs $SERVER_CORES (nginx: $WORKERS workers), wrk on CPUs $CLIENT_CORES, load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "TLS (protocol, cipher, key bits): Quillon $(tls_of "${PUBLIC_URL#https://}"), nginx $(tls_of "127.0.0.1:$NGINX_PORT")"
values=()
for pair in $(seq 1 "$PAIRS"); do
	if [ $((pair % 2)) -eq 1 ]; then q=$(quillon_rate); n=$(nginx_rate); else n=$(nginx_rate); q=$(quillon_rate); fi
	printf 'pair %d: Quillon %s/s, nginx %s/s\n' "$pair" "$q" "$n"
	values+=("$q" "$n")
done
read -r q n low median <<< "$(pair_summary "${values[@]}")"
printf '%-40s %12s %12s %10s %10s\n' "case" "Quillon" "nginx" "min ratio" "median"
printf '%-40s %12s %12s %10s %10s\n' "\"add\" vs 10-byte file, TLS, -t$THREADS -c$CONNECTIONS" "$q/s" "$n/s" "$low" "$median"
