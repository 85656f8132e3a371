#!/usr/bin/env bash
# Live HLS transcoding against ffmpeg's own HLS output of the same input.
#
# Makes a 60 s 1280x720 H.264 + AAC file (a key frame every 2 s), starts
# Quillon with a temporary HOME that shares it (single-user mode without a
# password) and measures over plain HTTP on loopback:
#   - time to first segment: from "initPlayback" to the whole first segment
#     of the video variant, against "ffmpeg -i file ... -f hls" with the
#     same segment length and bit rate, from its start to its first
#     finished segment (ratio Quillon / ffmpeg; aim: at most 0.8);
#   - steady segments per second for one reader asking for them in order;
#   - BENCH_SESSIONS (8) concurrent sessions, each read in order at real
#     time (a segment every segment length): whether each kept up, and the
#     peak resident memory of Quillon and its encoder processes.
# Everything it starts is stopped and the temporary folder removed.
#
# Usage: scripts/bench-hls.sh [path to Quillon]
# Environment: QUILLON_BIN, BENCH_PROFILE ("variable-high-hd"),
# BENCH_SESSIONS (8), BENCH_SEGMENTS (segments per concurrent session, 8).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
QUILLON_BIN="${1:-${QUILLON_BIN:-$ROOT/build/bin/Quillon}}"
PROFILE="${BENCH_PROFILE:-variable-high-hd}"
SESSIONS="${BENCH_SESSIONS:-8}"
SEGMENTS="${BENCH_SEGMENTS:-8}"
NGINX=true
. "$ROOT/scripts/bench-common.sh"
require_tools ffmpeg curl openssl python3
require_quillon "$QUILLON_BIN"

MEDIA="$WORK/media"
mkdir -p "$MEDIA"
make_av_input "$MEDIA/input.mp4" 1280x720
serve_folder "$QUILLON_BIN" "$MEDIA"

PYTHONPATH="$ROOT/scripts" python3 - "$PUBLIC_URL" "$VERIFICATION" "$QUILLON_PID" "$MEDIA/input.mp4" "$WORK" "$PROFILE" "$SESSIONS" "$SEGMENTS" <<'EOF'
import os, re, subprocess, sys, threading, time
from bench_client import Client, children, status
url, verification, pid, source, work, profile = sys.argv[1:7]
sessions, segments = int(sys.argv[7]), int(sys.argv[8])
quillon = Client(url, verification)
call, get = quillon.call, quillon.get
item = quillon.item("input.mp4")

steps = {}

def start(client):
    began = time.monotonic()
    result = call("initPlayback", {"itemId": item, "videoStreamName": "video_0", "audioStreamName": "audio_0",
        "videoProfiles": [profile], "alternativeAudioProfiles": ["128"]}, client)
    steps.setdefault("init", time.monotonic() - began)
    master = get(result["playbackURL"]).decode()
    variant = [line for line in master.splitlines() if line.startswith("/") and "iframe" not in line][0]
    bandwidth = int(re.search(r"BANDWIDTH=(\d+)", master).group(1))
    media = get(variant).decode()
    steps.setdefault("playlists", time.monotonic() - began - steps["init"])
    paths = [line for line in media.splitlines() if line.startswith("/")]
    return result, paths, bandwidth

# Time to first segment, ours.
began = time.monotonic()
result, paths, bandwidth = start("bench-first")
get(paths[0])
ours_first = time.monotonic() - began
length = result["segmentLength"]

# Steady rate: the next segments in order.
began = time.monotonic()
count = min(10, len(paths) - 1)
for path in paths[1:1 + count]:
    get(path)
ours_rate = count / (time.monotonic() - began)
call("closePlayback", {"playbackId": result["playbackId"]}, "bench-first")

# ffmpeg's own HLS output, same input, segment length and video bit rate.
out = os.path.join(work, "ffmpeg-hls")
os.makedirs(out)
video_rate = max(bandwidth - 128000, 100000)
began = time.monotonic()
ffmpeg = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", source, "-c:v", "libx264",
    "-preset", "veryfast", "-b:v", str(video_rate), "-g", str(int(length * 25)), "-sc_threshold", "0",
    "-c:a", "aac", "-b:a", "128k", "-f", "hls", "-hls_time", str(length), "-hls_list_size", "0",
    os.path.join(out, "out.m3u8")])
theirs_first = None
while ffmpeg.poll() is None:
    playlist = os.path.join(out, "out.m3u8")
    if theirs_first is None and os.path.exists(playlist) and ".ts" in open(playlist).read():
        theirs_first = time.monotonic() - began
    time.sleep(0.005)
total = time.monotonic() - began
if theirs_first is None:
    theirs_first = total
produced = len([name for name in os.listdir(out) if name.endswith(".ts")])
theirs_rate = produced / total

# Concurrent real-time sessions.
def rss(p):
    return status(p, "VmRSS")

def family(p):
    return [str(p)] + children(p)

peak = 0
stop = threading.Event()
def sample():
    global peak
    while not stop.is_set():
        peak = max(peak, sum(rss(member) for member in family(pid)))
        time.sleep(0.2)
sampler = threading.Thread(target=sample)
sampler.start()

kept = [None] * sessions
def client(number):
    name = "bench-%d" % number
    result, paths, _ = start(name)
    began = time.monotonic()
    late = False
    for index, path in enumerate(paths[:segments]):
        get(path)
        due = began + (index + 1) * length
        now = time.monotonic()
        if now > due + length:
            late = True
        elif now < due:
            time.sleep(due - now)
    kept[number] = not late
    call("closePlayback", {"playbackId": result["playbackId"]}, name)
threads = [threading.Thread(target=client, args=(n,)) for n in range(sessions)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
stop.set()
sampler.join()

print("live HLS, %s, %g s segments, 1280x720 input:" % (profile, length))
print("  time to first segment: Quillon %.2f s, ffmpeg -f hls %.2f s, ratio %.2f (aim: at most 0.8)"
    % (ours_first, theirs_first, ours_first / max(theirs_first, 0.001)))
print("    of which the first \"initPlayback\" %.2f s, the two playlists %.2f s" % (steps["init"], steps["playlists"]))
print("  steady segments per second: Quillon %.2f (in-order reader), ffmpeg -f hls %.2f" % (ours_rate, theirs_rate))
print("  %d concurrent real-time sessions (%d segments each): %d kept up; peak memory %.0f MiB (Quillon and its encoders)"
    % (sessions, segments, sum(1 for k in kept if k), peak / 1024.0))
EOF
