#!/usr/bin/env bash
# What live sessions cost: resident memory and threads of Quillon and its
# encoder program (Grallis) per session, for sessions that only exist
# ("initPlayback" answered), for sessions that are transcoding (each read
# its first segment), and for the same sessions once they have been idle
# for the idle time (their transcoders stopped). Beside it, one ffmpeg that
# transcodes the same input to HLS with the same profile's size, as a peer
# for what one transcoding costs.
#
# Makes a 60 s 640x360 H.264 + AAC file, starts Quillon with a temporary
# HOME that shares it (single-user mode without a password; the account's
# session bound raised to the count), and prints the figures per session.
# Everything it starts is stopped and the temporary folder removed.
#
# Usage: scripts/bench-sessions.sh [path to Quillon]
# Environment: QUILLON_BIN, BENCH_SESSIONS (10), BENCH_PROFILE
# ("variable-high-hd"), BENCH_IDLE_SECONDS (idle time, 20).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
QUILLON_BIN="${1:-${QUILLON_BIN:-$ROOT/build/bin/Quillon}}"
SESSIONS="${BENCH_SESSIONS:-10}"
PROFILE="${BENCH_PROFILE:-variable-high-hd}"
IDLE="${BENCH_IDLE_SECONDS:-20}"
NGINX=true
. "$ROOT/scripts/bench-common.sh"
require_tools ffmpeg curl openssl python3
require_quillon "$QUILLON_BIN"

MEDIA="$WORK/media"
mkdir -p "$MEDIA"
make_av_input "$MEDIA/input.mp4" 640x360
serve_folder "$QUILLON_BIN" "$MEDIA" "$(printf '"MaxLiveSessionsPerAccount" : %d,\n"MaxLiveSessions" : %d,\n"LiveSessionIdleTimeout" : %d' \
	"$SESSIONS" "$SESSIONS" "$IDLE")"

PYTHONPATH="$ROOT/scripts" python3 - "$PUBLIC_URL" "$VERIFICATION" "$QUILLON_PID" "$MEDIA/input.mp4" "$WORK" "$PROFILE" "$SESSIONS" "$IDLE" <<'EOF'
import os, subprocess, sys, threading, time
from bench_client import Client, children, status
url, verification, pid, source, work, profile = sys.argv[1:7]
sessions, idle = int(sys.argv[7]), int(sys.argv[8])
quillon = Client(url, verification)

def measure():
    """(Quillon kB, Quillon threads, encoders kB, encoder threads)"""
    encoders = children(pid)
    return (status(pid, "VmRSS"), status(pid, "Threads"), sum(status(e, "VmRSS") for e in encoders),
        sum(status(e, "Threads") for e in encoders))

def settle(seconds):
    # Allocators and pools take a moment to show what stays.
    time.sleep(seconds)
    return measure()

item = quillon.item("input.mp4")

def start(client):
    result = quillon.call("initPlayback", {"itemId": item, "videoStreamName": "video_0", "audioStreamName": "audio_0",
        "videoProfiles": [profile], "alternativeAudioProfiles": ["128"]}, client)
    return result["playbackId"]

def first_segment(playback):
    quillon.get("/live-transcoding/segment/%s/mx0-pl0/segment0.ts" % playback)

# Warm up the library, the analysis and the encoder program with one
# session, then end it.
warm = start("bench-warm")
first_segment(warm)
quillon.call("closePlayback", {"playbackId": warm}, "bench-warm")
base = settle(2)

ids = [start("bench-%d" % n) for n in range(sessions)]
existing = settle(2)
# All at once, so that none is idle yet when they are measured.
readers = [threading.Thread(target=first_segment, args=(playback,)) for playback in ids]
for reader in readers:
    reader.start()
for reader in readers:
    reader.join()
transcoding = settle(2)
# The idle check runs every quarter of the idle time, and the memory goes
# back to the system at the check after the stop.
idled = settle(idle * 1.5 + 3)

# The peer: one ffmpeg transcoding the same input to HLS at 640x360.
out = os.path.join(work, "ffmpeg-hls")
os.makedirs(out)
ffmpeg = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", source, "-c:v", "libx264",
    "-preset", "veryfast", "-b:v", "1500k", "-c:a", "aac", "-b:a", "128k", "-f", "hls", "-hls_time", "3",
    "-hls_list_size", "0", os.path.join(out, "out.m3u8")])
peer_kb, peer_threads = 0, 0
while ffmpeg.poll() is None:
    peer_kb = max(peer_kb, status(ffmpeg.pid, "VmRSS"))
    peer_threads = max(peer_threads, status(ffmpeg.pid, "Threads"))
    time.sleep(0.05)

def per_session(after, before):
    return [(a - b) / float(sessions) for a, b in zip(after, before)]

print("live sessions (%s, 640x360 input), %d sessions, idle time %d s:" % (profile, sessions, idle))
print("  with no session: Quillon %.0f MiB, %d threads; encoders %.0f MiB, %d threads"
    % (base[0] / 1024.0, base[1], base[2] / 1024.0, base[3]))
for name, figures in (("existing (answered, nothing read)", existing), ("transcoding (first segment read)", transcoding),
        ("idle for the idle time", idled)):
    q_kb, q_threads, e_kb, e_threads = per_session(figures, base)
    print("  per %s session: Quillon %+.1f MiB, %+.1f threads; encoders %+.1f MiB, %+.1f threads"
        % (name, q_kb / 1024.0, q_threads, e_kb / 1024.0, e_threads))
q_kb, q_threads, e_kb, e_threads = per_session(transcoding, base)
print("  one ffmpeg -f hls transcoding the same input: %.1f MiB, %d threads; ratio per transcoding session"
    " (Quillon and encoders) / ffmpeg: memory %.2f, threads %.2f"
    % (peer_kb / 1024.0, peer_threads, (q_kb + e_kb) / max(peer_kb, 1), (q_threads + e_threads) / max(peer_threads, 1)))
for playback in ids:
    quillon.call("closePlayback", {"playbackId": playback}, "bench")
EOF
