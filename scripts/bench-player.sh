#!/usr/bin/env bash
# What a player waits for: hls.js in headless Chromium, on Quillon's live
# transcoding and on a static HLS copy of the same file that ffmpeg packaged
# (its own H.264, segments cut at its key frames, served as files).
#
# Makes the 60 s 1920x1080 23.976 fps H.264 (8 Mb/s) + AAC file of
# bench-hls.sh and starts Quillon with a temporary HOME that shares it. Then,
# in BENCH_ROUNDS (3) rounds, Quillon first in odd rounds and the copy first
# in even ones, one player each: a new session ("initPlayback" with
# BENCH_PROFILE, "variable-high-hd") played from the start, then a seek to
# BENCH_SEEK (46.5) s, a place Quillon has not made yet. For each: the time
# from giving hls.js the master playlist to its first picture on show
# ("start"), and from the seek to the first picture there ("seek").
# Prints the medians, and the ratios Quillon's seek ÷ its own start (a
# seek as quick as starting: at most 1.0) and Quillon ÷ the copy.
# Servers on the servers' cores, the browser on the clients'.
# Everything it starts is stopped and the temporary folder removed.
#
# Usage: scripts/bench-player.sh [path to Quillon]
# Environment: QUILLON_BIN, BENCH_PROFILE, BENCH_ROUNDS (3), BENCH_SEEK
# (46.5), QUILLON_CHROMIUM (/usr/bin/chromium), and BENCH_SERVER_CORES /
# BENCH_CLIENT_CORES (scripts/bench-common.sh).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
QUILLON_BIN="${1:-${QUILLON_BIN:-$ROOT/build/bin/Quillon}}"
PROFILE="${BENCH_PROFILE:-variable-high-hd}"
ROUNDS="${BENCH_ROUNDS:-3}"
SEEK="${BENCH_SEEK:-46.5}"
NGINX=true
. "$ROOT/scripts/bench-common.sh"
require_tools ffmpeg node python3 taskset "${QUILLON_CHROMIUM:-/usr/bin/chromium}"
require_quillon "$QUILLON_BIN"
PLAYER="$ROOT/tests/Support/Browser/hls-player.js"
[ -d "$ROOT/tests/Support/Browser/node_modules/hls.js" ] || { echo "hls.js is missing (run scripts/install-deps.sh)" >&2; exit 1; }

MEDIA="$WORK/media"
STATIC="$WORK/static"
mkdir -p "$MEDIA" "$STATIC"
make_av_input "$MEDIA/input.mp4" 1920x1080 24000/1001 8M
ffmpeg -hide_banner -loglevel error -y -i "$MEDIA/input.mp4" -c copy -f hls -hls_time 3 -hls_list_size 0 \
	-hls_playlist_type vod -hls_segment_filename "$STATIC/segment%d.ts" "$STATIC/index.m3u8"
serve_folder "$QUILLON_BIN" "$MEDIA"
STATIC_PORT=$(free_port)
(cd "$STATIC" && exec taskset -c "$SERVER_CORES" python3 -m http.server "$STATIC_PORT" --bind 127.0.0.1 \
	>/dev/null 2>&1) &
HELPER_PIDS="$HELPER_PIDS $!"
for _ in $(seq 1 50); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $STATIC_PORT))" 2>/dev/null && break; sleep 0.1; done

PYTHONPATH="$ROOT/scripts" python3 - "$PUBLIC_URL" "$VERIFICATION" "$PROFILE" "$ROUNDS" "$SEEK" "$PLAYER" \
	"http://127.0.0.1:$STATIC_PORT/index.m3u8" "$CLIENT_CORES" <<'PY'
import json, statistics, subprocess, sys
from bench_client import Client

url, verification, profile, rounds, seek, player, static, cores = sys.argv[1:9]
quillon = Client(url, verification)
item = quillon.item("input.mp4")

def play(master):
    """hls.js's times (start, seek) for one player; ends the script when it failed."""
    out = subprocess.run(["taskset", "-c", cores, "node", player, "--master", master, "--seek", seek,
        "--play-first", "1", "--end-after-seek", "1", "--timeout", "90"], capture_output=True, text=True).stdout
    lines = out.strip().splitlines()
    outcome = json.loads(lines[-1]) if lines else {"errors": ["no outcome"]}
    times = outcome.get("times") or {}
    if not outcome.get("ok") or "start" not in times or "seek" not in times:
        sys.exit("the player failed on %s: %s" % (master, outcome.get("errors")))
    return times["start"], times["seek"]

def ours(number):
    client = "bench-player-%d" % number
    result = quillon.call("initPlayback", {"itemId": item, "videoStreamName": "video_0", "audioStreamName": "audio_0",
        "videoProfiles": [profile], "alternativeAudioProfiles": ["128"]}, client)
    try:
        return play(quillon.plain + result["playbackURL"])
    finally:
        quillon.call("closePlayback", {"playbackId": result["playbackId"]}, client)

# The analysis of the file, on its own: the rounds find it stored.
ours(0)
rows = []
for number in range(1, int(rounds) + 1):
    if number % 2:
        q = ours(number)
        s = play(static)
    else:
        s = play(static)
        q = ours(number)
    rows.append((q, s))
    print("  round %d: Quillon start %.2f s, seek %.2f s; static copy start %.2f s, seek %.2f s"
        % (number, q[0], q[1], s[0], s[1]))

def summary(values):
    return "min %.2f, median %.2f" % (min(values), statistics.median(values))

print("hls.js in Chromium, seek to %s s: Quillon \"%s\" live against an ffmpeg-packaged static copy "
    "(ffmpeg -c copy -f hls -hls_time 3, served as files), %s rounds:" % (seek, profile, rounds))
print("    Quillon's seek / its own start: %s (goal: at most 1.0, as quick as starting)"
    % summary([q[1] / q[0] for q, s in rows]))
print("    start, Quillon / static copy: %s" % summary([q[0] / s[0] for q, s in rows]))
print("    seek, Quillon / static copy: %s" % summary([q[1] / s[1] for q, s in rows]))
PY
echo "  load: $(cut -d' ' -f1-3 /proc/loadavg)"
