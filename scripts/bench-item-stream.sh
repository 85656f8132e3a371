#!/usr/bin/env bash
# Throughput of direct item streaming ("/itemDirectStream") against nginx
# serving the same file on loopback.
#
# Makes a 1 GiB file in a temporary folder, starts Quillon with a temporary
# HOME that shares that folder (single-user mode without a password), maps
# the file with "mapItem", starts its own nginx on a free loopback port with
# a temporary configuration (TLS with a throw-away certificate when Quillon
# serves TLS, with the protocol and RSA key size of Quillon's, so both sides
# pay the same; both are printed), then runs curl clients:
#   - whole file, 1 and 8 concurrent clients;
#   - random 1 MiB ranges, 1 and 8 concurrent clients;
# each over TLS and over plain HTTP (Quillon takes both on one port; nginx
# listens on a second, plain port). Over plain HTTP each case runs twice:
# with curl, and with scripts/bench_discard.py, whose kernel drops the bodies
# instead of copying them out: one curl spends its core on that copy, whose
# speed depends on where its buffer lies against the body's pages (one server,
# one curl: about 1,400 or 2,100 MiB/s with nothing changed but the length of
# curl's HOME), so the second shows what the servers do. nginx runs with
# "worker_processes auto" and sendfile; both servers run on the same cores,
# the clients on the others (bench-common.sh). Each case runs BENCH_PAIRS
# interleaved pairs (Quillon first in odd pairs, nginx first in even ones)
# and prints the median MiB/s of each side and the min and median of the
# pairs' ratios Quillon / nginx. Everything it starts is stopped and the
# temporary folder removed at the end.
#
# Usage: scripts/bench-item-stream.sh [path to Quillon]
# Environment: QUILLON_BIN (program), BENCH_SIZE_MIB (1024), BENCH_RANGES
# (ranges per client, 1000), BENCH_ROUNDS (whole-file reads per client, 2),
# BENCH_PAIRS (3), BENCH_SERVER_CORES, BENCH_CLIENT_CORES, BENCH_LOGIND (1:
# Quillon's system bus is a private one on which scripts/bench_logind.py
# answers for logind, as on a machine where logind takes the server's sleep
# inhibitor locks; the script then prints how many locks were asked for).
# The defaults keep each one-client case at a second or more: at a tenth of
# a second, curl's own start and the machine's hiccups decided the ratio.
# To measure a server that is already running, set BENCH_DIRECT_URL to its
# "/itemDirectStream?mappedId=..." URL and BENCH_FILE to the file it serves;
# the script then starts only nginx.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
QUILLON_BIN="${1:-${QUILLON_BIN:-$ROOT/build/bin/Quillon}}"
SIZE_MIB="${BENCH_SIZE_MIB:-1024}"
RANGES="${BENCH_RANGES:-1000}"
ROUNDS="${BENCH_ROUNDS:-2}"
PAIRS="${BENCH_PAIRS:-3}"
NGINX="${NGINX:-/usr/sbin/nginx}"

. "$ROOT/scripts/bench-common.sh"
require_tools curl openssl python3 taskset "$NGINX"
if [ -z "${BENCH_DIRECT_URL:-}" ]; then
	require_quillon "$QUILLON_BIN"
fi

MEDIA="$WORK/media"
mkdir -p "$MEDIA"
chmod 755 "$MEDIA"
if [ -n "${BENCH_DIRECT_URL:-}" ]; then
	[ -f "${BENCH_FILE:-}" ] || { echo "BENCH_FILE must name the file behind BENCH_DIRECT_URL" >&2; exit 1; }
	mkdir -p "$MEDIA"
	ln -s "$(readlink -f "$BENCH_FILE")" "$MEDIA/big.mp4"
	SIZE=$(stat -L -c %s "$MEDIA/big.mp4")
	QUILLON_FILE_URL="$BENCH_DIRECT_URL"
	SCHEME="${BENCH_DIRECT_URL%%://*}"
else
# The media file: incompressible bytes, so no layer can cheat.
mkdir -p "$MEDIA"
echo "Making a ${SIZE_MIB} MiB file..."
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom > "$MEDIA/big.mp4"
SIZE=$(stat -c %s "$MEDIA/big.mp4")

# Quillon with a HOME of its own that shares the media folder.
use_quillon_home
share_folder "$MEDIA"

[ "${BENCH_LOGIND:-0}" = 1 ] && logind_stand_in
start_quillon "$QUILLON_BIN"
SCHEME="${PUBLIC_URL%%://*}"
echo "Quillon: $PUBLIC_URL"

VERIFICATION=$(verification_value)

# Find the file's item id through the library methods, then map it.
MAPPED_ID=$(python3 - "$PUBLIC_URL" "$VERIFICATION" <<'EOF'
import json, ssl, sys, urllib.request
url, verification = sys.argv[1], sys.argv[2]
context = ssl._create_unverified_context()
def call(method, params):
    body = json.dumps({"method": method, "params": params,
                       "clientInfo": {"verification": verification, "clientId": "bench", "userName": "", "password": ""}})
    request = urllib.request.Request(url + "/json-1.0", data=body.encode(), method="POST")
    with urllib.request.urlopen(request, context=context, timeout=30) as answer:
        reply = json.loads(answer.read())
    if reply.get("errorCode") or reply.get("errorMessage"):
        sys.exit("%s failed: %s" % (method, reply))
    return reply.get("result")
def find(items):
    for item in items or []:
        if "big.mp4" in item.get("itemId", ""):
            return item
    return None
for folder in call("listTopLevelItems", {}) or []:
    for entry in call("loadItems", [{"itemId": folder["itemId"], "properties": {"LoadChildren": True}}]) or []:
        item = find(entry.get("children"))
        if item:
            print(call("mapItem", {"itemId": item["itemId"]}))
            sys.exit(0)
sys.exit("big.mp4 not found in the library")
EOF
)
echo "Mapped id: $MAPPED_ID"
QUILLON_FILE_URL="$PUBLIC_URL/itemDirectStream?mappedId=$MAPPED_ID"
fi

# nginx on a free loopback port, same scheme as Quillon (and over TLS the
# protocol and key size of Quillon's), and a plain one.
NGINX_PORT=$(free_port)
NGINX_PLAIN_PORT=$(free_port)
mkdir -p "$WORK/nginx/logs" "$WORK/nginx/tmp"
LISTEN="listen 127.0.0.1:$NGINX_PORT;"
if [ "$SCHEME" = https ]; then
	QUILLON_HOST_PORT="${QUILLON_FILE_URL#https://}"
	QUILLON_HOST_PORT="${QUILLON_HOST_PORT%%/*}"
	LISTEN="listen 127.0.0.1:$NGINX_PORT ssl; $(nginx_tls_like "$QUILLON_HOST_PORT" "$WORK/nginx")"
fi
cat > "$WORK/nginx/nginx.conf" <<EOF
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
	sendfile on;
	server {
		$LISTEN
		listen 127.0.0.1:$NGINX_PLAIN_PORT;
		root $MEDIA;
	}
}
EOF
start_nginx
NGINX_FILE_URL="$SCHEME://127.0.0.1:$NGINX_PORT/big.mp4"
NGINX_PLAIN_URL="http://127.0.0.1:$NGINX_PLAIN_PORT/big.mp4"
# The same mapped id over plain HTTP, on the same port.
QUILLON_PLAIN_URL="http://${QUILLON_FILE_URL#*://}"

check() {
	local got
	got=$(curl -sk -o /dev/null -w '%{http_code} %{size_download}' -r 0-1048575 "$1")
	[ "$got" = "206 1048576" ] || { echo "unexpected answer from $1: $got" >&2; exit 1; }
}
check "$QUILLON_FILE_URL"
check "$NGINX_FILE_URL"
check "$QUILLON_PLAIN_URL"
check "$NGINX_PLAIN_URL"

ranges_config() { # url seed file: a curl configuration of RANGES random 1 MiB ranges
	python3 - "$SIZE" "$RANGES" "$2" "$1" > "$3" <<'EOF'
import random, sys
size, count, seed, url = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
random.seed(seed)
for i in range(count):
    first = random.randrange(0, size - 1048576)
    if i:
        print("next")
    # Options other than global ones end at "next": each range says its own.
    print('url = "%s"\nrange = "%d-%d"\noutput = "/dev/null"\ninsecure\nfail' % (url, first, first + 1048575))
EOF
}

# One client: the whole file ROUNDS times, or its ranges through one process
# (one connection for all of them while the server keeps it). KIND is curl
# or discard.
PYTHON=$(python3 -c 'import sys; print(sys.executable)')
KIND=curl
client() {
	local url=$1 mode=$2 config=$3
	if [ "$KIND" = discard ]; then
		if [ "$mode" = whole ]; then
			on_client_cores "$PYTHON" "$ROOT/scripts/bench_discard.py" "$url" whole "$ROUNDS"
		else
			on_client_cores "$PYTHON" "$ROOT/scripts/bench_discard.py" "$url" ranges "$config"
		fi || { echo "$url failed" >&2; exit 1; }
	elif [ "$mode" = whole ]; then
		for _ in $(seq 1 "$ROUNDS"); do on_client_cores curl -skf -o /dev/null "$url" || { echo "$url failed" >&2; exit 1; }; done
	else
		on_client_cores curl -sk --fail-early -K "$config" > /dev/null || { echo "a range from $url failed" >&2; exit 1; }
	fi
}

run_case() { # url mode clients -> MiB/s
	local url=$1 mode=$2 clients=$3 start end bytes c
	for c in $(seq 1 "$clients"); do ranges_config "$url" "$c" "$WORK/ranges-$c.cfg"; done
	start=$(date +%s.%N)
	local pids=()
	for c in $(seq 1 "$clients"); do
		client "$url" "$mode" "$WORK/ranges-$c.cfg" &
		pids+=($!)
	done
	for c in "${pids[@]}"; do wait "$c" || exit 1; done
	end=$(date +%s.%N)
	if [ "$mode" = whole ]; then bytes=$((SIZE * ROUNDS * clients)); else bytes=$((1048576 * RANGES * clients)); fi
	python3 -c "print('%.1f' % ($bytes / 1048576 / ($end - $start)))"
}

echo "servers on CPUs $SERVER_CORES (nginx: $WORKERS workers), clients on CPUs $CLIENT_CORES, load: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$SCHEME" = https ]; then
	echo "TLS (protocol, cipher, key bits): Quillon $(tls_of "$QUILLON_HOST_PORT"), nginx $(tls_of "127.0.0.1:$NGINX_PORT")"
fi
printf '%-40s %15s %15s %10s %8s\n' "case" "Quillon" "nginx" "min ratio" "median"
rows=http:curl
[ "$SCHEME" = https ] && rows="https:curl http:curl"
rows="$rows http:discard"
for row in $rows; do
	scheme=${row%%:*}
	KIND=${row#*:}
	if [ "$scheme" = http ]; then qurl=$QUILLON_PLAIN_URL; nurl=$NGINX_PLAIN_URL; else qurl=$QUILLON_FILE_URL; nurl=$NGINX_FILE_URL; fi
	for mode in whole ranges; do
		for clients in 1 8; do
			values=()
			for pair in $(seq 1 "$PAIRS"); do
				if [ $((pair % 2)) -eq 1 ]; then
					q=$(run_case "$qurl" "$mode" "$clients"); n=$(run_case "$nurl" "$mode" "$clients")
				else
					n=$(run_case "$nurl" "$mode" "$clients"); q=$(run_case "$qurl" "$mode" "$clients")
				fi
				[ -n "$q" ] && [ -n "$n" ] || { echo "$scheme, $mode, $clients client(s), $KIND failed" >&2; exit 1; }
				values+=("$q" "$n")
			done
			read -r q n low median <<< "$(pair_summary "${values[@]}")"
			printf '%-40s %9s MiB/s %9s MiB/s %10s %8s\n' "$scheme, $mode, $clients client(s), $KIND" "$q" "$n" "$low" "$median"
		done
	done
done
if [ "${BENCH_LOGIND:-0}" = 1 ]; then
	echo "logind stand-in on Quillon's system bus: $(logind_calls) Inhibit calls in all"
fi
