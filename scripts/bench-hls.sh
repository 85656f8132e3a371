#!/usr/bin/env bash
# Live HLS transcoding against ffmpeg making HLS of the same input with the
# encoder settings Quillon uses.
#
# Makes a 60 s 1920x1080 23.976 fps H.264 (8 Mb/s) + AAC file, starts
# Quillon with a temporary HOME that shares it (single-user mode without a
# password), keeps Quillon (and so its encoder program) and every ffmpeg to
# the servers' cores and this script's client to the others, and reads
# x264's own record of its options from Quillon's stream (the variant's
# settings, which take over from the quick first pictures), so that ffmpeg
# gets the same preset, profile, level, size, quality, VBV, GOP and B-frames. Then, in BENCH_PAIRS (3) interleaved pairs
# (Quillon first in odd pairs, ffmpeg first in even ones), over plain HTTP
# on loopback:
#   - first segment: "initPlayback" (on a TLS connection already open, as a
#     player's is) to the whole first segment of the video variant, against
#     ffmpeg's start to its first finished segment;
#   - steady segments per second after each side's first segment (an
#     in-order reader of Quillon; ffmpeg's finished segments);
#   - seek: a request for a segment not yet produced to its whole answer,
#     against ffmpeg started at that position ("-ss") to its first segment;
#   - BENCH_SESSIONS (8) concurrent real-time sessions against as many
#     ffmpeg processes paced by "-re": a player's pace, segment k fetched
#     k segment lengths after its first segment arrived; a session keeps up
#     when each segment is there within BENCH_TOLERANCE (0.5) s of that
#     time; the worst lag, and the peak resident memory per session.
# Memory of Quillon and the programs it started: fresh and idle, after the
# analysis of the file, the peak during the sessions, and BENCH_SETTLE (20)
# s after the last session closed, and the first and last of these for each
# program (Quillon, its encoder program and the launcher) and for each kind
# of page: of mapped files (the libraries' code and constants in the main),
# anonymous (heaps, stacks and the libraries' written pages), shared memory.
# Prints each ratio's minimum and median over the pairs, the goals beside
# them, the peers' exact command lines and the machine's load.
# Everything it starts is stopped and the temporary folder removed.
#
# Usage: scripts/bench-hls.sh [path to Quillon]
# Environment: QUILLON_BIN, BENCH_PROFILE ("variable-high-hd"),
# BENCH_SESSIONS (8), BENCH_SEGMENTS (segments per real-time session, 8),
# BENCH_PAIRS (3), BENCH_TOLERANCE (0.5), BENCH_SETTLE (20), and
# BENCH_SERVER_CORES / BENCH_CLIENT_CORES (scripts/bench-common.sh).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
QUILLON_BIN="${1:-${QUILLON_BIN:-$ROOT/build/bin/Quillon}}"
PROFILE="${BENCH_PROFILE:-variable-high-hd}"
SESSIONS="${BENCH_SESSIONS:-8}"
SEGMENTS="${BENCH_SEGMENTS:-8}"
PAIRS="${BENCH_PAIRS:-3}"
TOLERANCE="${BENCH_TOLERANCE:-0.5}"
SETTLE="${BENCH_SETTLE:-20}"
NGINX=true
. "$ROOT/scripts/bench-common.sh"
require_tools ffmpeg ffprobe curl openssl python3 taskset
require_quillon "$QUILLON_BIN"

MEDIA="$WORK/media"
mkdir -p "$MEDIA"
make_av_input "$MEDIA/input.mp4" 1920x1080 24000/1001 8M
# Every session at once, and none stopped as idle while it is measured.
serve_folder "$QUILLON_BIN" "$MEDIA" "$(printf '"MaxLiveSessionsPerAccount" : %d,\n"MaxLiveSessions" : %d' \
	$((SESSIONS + 2)) $((SESSIONS + 2)))"

LOAD_BEFORE="$(uptime)"
PYTHONPATH="$ROOT/scripts" on_client_cores python3 - "$PUBLIC_URL" "$VERIFICATION" "$QUILLON_PID" "$MEDIA/input.mp4" "$WORK" "$PROFILE" \
	"$SERVER_CORES" "$SESSIONS" "$SEGMENTS" "$PAIRS" "$TOLERANCE" "$SETTLE" <<'EOF'
import os, re, shlex, statistics, subprocess, sys, threading, time
from bench_client import Client, Peak, children, programs_kb, status
url, verification, pid, source, work, profile, cores = sys.argv[1:8]
sessions, segments, pairs = int(sys.argv[8]), int(sys.argv[9]), int(sys.argv[10])
tolerance, settle = float(sys.argv[11]), float(sys.argv[12])
quillon = Client(url, verification)
call, get = quillon.call, quillon.get
now = time.monotonic
STEADY = 10

def split_kb():
    return programs_kb(pid)

def family_kb():
    return sum(split_kb().values())

KINDS = (("RssFile", "pages of mapped files (the libraries' code and constants)"),
    ("RssAnon", "anonymous (heaps, stacks, what the libraries wrote)"), ("RssShmem", "shared memory"))

def kinds_kb():
    """Resident memory of Quillon and the programs it started, by kind of page."""
    members = [pid] + children(pid)
    return dict((key, sum(status(member, key) for member in members)) for key, _ in KINDS)

time.sleep(2)
parts = {"idle": split_kb()}
memory = {"idle": sum(parts["idle"].values())}
kinds = {"idle": kinds_kb()}
item = quillon.item("input.mp4")

def open_session(client):
    result = call("initPlayback", {"itemId": item, "videoStreamName": "video_0", "audioStreamName": "audio_0",
        "videoProfiles": [profile], "alternativeAudioProfiles": ["128"]}, client)
    master = get(result["playbackURL"]).decode()
    variant = [line for line in master.splitlines() if line.startswith("/") and "iframe" not in line][0]
    paths = [line for line in get(variant).decode().splitlines() if line.startswith("/")]
    return result, paths

def close_session(result, client):
    call("closePlayback", {"playbackId": result["playbackId"]}, client)

# The analysis of the file, on its own: later sessions find it stored.
result, paths = open_session("bench-analysis")
close_session(result, "bench-analysis")
time.sleep(2)
memory["analysed"] = family_kb()
length = result["segmentLength"]
seek_index = len(paths) - 2

# What Quillon's encoder was told, from x264's records in the stream and the
# stream's own profile, level and size. The first pictures come from a quick
# set-up (no B-frames, no lookahead, x264's next faster preset); the
# variant's own settings, which ffmpeg gets, are those of the last record.
def x264_options(path):
    data = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-f", "h264", "-"],
        capture_output=True).stdout
    found = re.findall(rb"x264 - core [ -~]*?options: ([ -~]+)", data)
    if not found:
        sys.exit("no x264 options in the segments")
    return [dict(field.split("=", 1) for field in options.decode().split() if "=" in field) for options in found]

def video_format(path):
    fields = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
        "stream=profile,level,width,height", "-of", "default=nw=1", path], capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in fields.split())

probe, probe_paths = open_session("bench-probe")
with open(os.path.join(work, "quillon-first.ts"), "wb") as out:
    for path in probe_paths[:3]:
        out.write(get(path))
close_session(probe, "bench-probe")
records = x264_options(os.path.join(work, "quillon-first.ts"))
quick_options, ours_options = records[0], records[-1]
video = video_format(os.path.join(work, "quillon-first.ts"))
PRESETS = {"0": "ultrafast", "1": "superfast", "2": "veryfast", "4": "faster", "6": "fast", "7": "medium"}
o = ours_options
encode = ["-map", "0:v:0", "-map", "0:a:0", "-c:v", "libx264", "-preset", PRESETS.get(o["subme"], "veryfast"),
    "-profile:v", video["profile"].lower(), "-level", "%.1f" % (int(video["level"]) / 10.0),
    "-s", "%sx%s" % (video["width"], video["height"]), "-pix_fmt", "yuv420p",
    "-crf", o["crf"], "-maxrate", o["vbv_maxrate"] + "k", "-bufsize", o["vbv_bufsize"] + "k",
    "-g", o["keyint"], "-refs", o["ref"], "-bf", o["bframes"], "-rc-lookahead", o["rc_lookahead"],
    "-threads", o["threads"], "-x264-params", "b-pyramid=%s:trellis=%s" % (
        {"0": "none", "1": "strict", "2": "normal"}[o["b_pyramid"]], o["trellis"]),
    "-force_key_frames", "expr:gte(t,n_forced*%g)" % length, "-c:a", "aac", "-b:a", "128k"]

def ffmpeg_command(out, start=None, realtime=False):
    return (["taskset", "-c", cores, "ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + (["-re"] if realtime else [])
        + (["-ss", "%g" % start] if start is not None else []) + ["-i", source] + encode
        + ["-f", "hls", "-hls_time", "%g" % length, "-hls_list_size", "0",
           "-hls_segment_filename", os.path.join(out, "segment%d.ts"), os.path.join(out, "out.m3u8")])

runs = [0]
def ffmpeg_start(start=None, realtime=False):
    runs[0] += 1
    out = os.path.join(work, "ffmpeg-%d" % runs[0])
    os.makedirs(out)
    return subprocess.Popen(ffmpeg_command(out, start, realtime)), out

def finished_segments(process, out, count, deadline):
    """When each of the first count segments was listed (fewer when ffmpeg
    ended or the deadline passed)."""
    playlist, times = os.path.join(out, "out.m3u8"), []
    while len(times) < count and now() < deadline:
        try:
            with open(playlist) as text:
                listed = sum(1 for line in text if line.strip().endswith(".ts"))
        except OSError:
            listed = 0
        stamp = now()
        times += [stamp] * (min(listed, count) - len(times))
        if process.poll() is not None and len(times) < count:
            break
        time.sleep(0.005)
    return times

def stop(process):
    process.kill()
    process.wait()

def ours_single(pair):
    client = "bench-single-%d" % pair
    # A player that starts has its connection open: no handshake in the time.
    quillon.connect()
    began = now()
    result, paths = open_session(client)
    get(paths[0])
    first = now() - began
    began = now()
    for path in paths[1:1 + STEADY]:
        get(path)
    rate = STEADY / (now() - began)
    began = now()
    get(paths[seek_index])
    seek = now() - began
    close_session(result, client)
    return first, rate, seek

def theirs_single():
    began = now()
    process, out = ffmpeg_start()
    times = finished_segments(process, out, 1 + STEADY, began + 300)
    stop(process)
    if len(times) < 1 + STEADY:
        sys.exit("ffmpeg made %d segments" % len(times))
    # The files' own times: a poll that falls behind sees several at once.
    finished = [os.stat(os.path.join(out, "segment%d.ts" % k)).st_mtime for k in (0, STEADY)]
    first, rate = times[0] - began, STEADY / max(finished[1] - finished[0], 0.001)
    began = now()
    process, out = ffmpeg_start(start=seek_index * length)
    times = finished_segments(process, out, 1, began + 300)
    stop(process)
    if not times:
        sys.exit("ffmpeg made no segment after -ss")
    return first, rate, times[0] - began

def paced(arrivals):
    """(kept up, worst lag) of one session from the arrival times of its
    segments when segment k is due k lengths after the first arrived."""
    if len(arrivals) < segments:
        return False, float("inf")
    lag = max(arrival - (arrivals[0] + k * length) for k, arrival in enumerate(arrivals))
    return lag <= tolerance, max(lag, 0.0)

def ours_sessions(pair):
    outcome = [None] * sessions
    def player(number):
        client = "bench-%d-%d" % (pair, number)
        result, paths = open_session(client)
        arrivals = []
        for k, path in enumerate(paths[:segments]):
            if arrivals:
                time.sleep(max(0.0, arrivals[0] + k * length - now()))
            get(path)
            arrivals.append(now())
        outcome[number] = paced(arrivals)
        close_session(result, client)
    before = family_kb()
    with Peak(family_kb) as peak:
        threads = [threading.Thread(target=player, args=(n,)) for n in range(sessions)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    memory["peak"] = max(memory.get("peak", 0), peak.value)
    return outcome, (peak.value - before) / sessions

def theirs_sessions():
    began = now()
    started = [ffmpeg_start(realtime=True) for _ in range(sessions)]
    outcome = [None] * sessions
    def player(number):
        process, out = started[number]
        outcome[number] = paced(finished_segments(process, out, segments, began + 3 * segments * length + 60))
    with Peak(lambda: sum(status(process.pid, "VmRSS") for process, _ in started)) as peak:
        threads = [threading.Thread(target=player, args=(n,)) for n in range(sessions)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    for process, _ in started:
        stop(process)
    return outcome, peak.value / sessions

figures = []
for pair in range(pairs):
    sides = ["ours", "theirs"] if pair % 2 == 0 else ["theirs", "ours"]
    row = {}
    for side in sides:
        if side == "ours":
            row["ours"], row["ours_sessions"] = ours_single(pair), ours_sessions(pair)
        else:
            row["theirs"], row["theirs_sessions"] = theirs_single(), theirs_sessions()
    figures.append(row)
    print("  pair %d done" % (pair + 1), file=sys.stderr)

time.sleep(settle)
parts["closed"] = split_kb()
memory["closed"] = sum(parts["closed"].values())
kinds["closed"] = kinds_kb()

def summary(values):
    return "min %.2f, median %.2f" % (min(values), statistics.median(values))

def kept(outcome):
    return sum(1 for up, _ in outcome if up)

def worst(outcome):
    return max(lag for _, lag in outcome)

print("live HLS, Quillon \"%s\" against ffmpeg, %g s segments, 1920x1080 23.976 fps 8 Mb/s H.264 + AAC input,"
    " both on cores %s, %d interleaved pairs:" % (profile, length, cores, pairs))
print("  Quillon's x264, from its stream: %s profile, level %s, %sx%s; %s" % (video["profile"], video["level"],
    video["width"], video["height"], " ".join("%s=%s" % (k, o[k]) for k in ("crf", "vbv_maxrate", "vbv_bufsize",
    "keyint", "bframes", "b_pyramid", "ref", "rc_lookahead", "threads", "subme", "trellis") if k in o)))
if len(records) > 1:
    print("  Quillon's first pictures (until the first key frame after one segment): %s" % " ".join("%s=%s" % (k,
        quick_options[k]) for k in ("bframes", "rc_lookahead", "mbtree", "threads", "subme", "crf", "vbv_maxrate")
        if k in quick_options))
print("  ffmpeg: %s" % " ".join(shlex.quote(word) for word in ffmpeg_command("OUT")))
print("  ffmpeg, seek: the same with -ss %g; real-time sessions: the same with -re" % (seek_index * length))
for number, row in enumerate(figures):
    (of, orate, oseek), (tf, trate, tseek) = row["ours"], row["theirs"]
    (oout, okb), (tout, tkb) = row["ours_sessions"], row["theirs_sessions"]
    print("  pair %d: first segment %.2f s / %.2f s; steady %.2f / %.2f segments/s; seek %.2f s / ffmpeg -ss %.2f s;"
        " %d sessions kept up %d / %d, worst lag %.1f s / %.1f s; memory per session %.0f / %.0f MiB"
        % (number + 1, of, tf, orate, trate, oseek, tseek, sessions, kept(oout), kept(tout), worst(oout), worst(tout),
           okb / 1024.0, tkb / 1024.0))
print("  ratios Quillon / ffmpeg over the pairs:")
print("    time to first segment: %s (goal: at most 0.6)" % summary([r["ours"][0] / r["theirs"][0] for r in figures]))
print("    steady segments per second: %s (goal: at least 1.2)" % summary([r["ours"][1] / r["theirs"][1] for r in figures]))
print("    seek to first segment at the new position / ffmpeg's first segment there: %s (goal: at most 0.6)"
    % summary([r["ours"][2] / r["theirs"][2] for r in figures]))
print("    worst lag of %d real-time sessions: %s (goal: kept up wherever ffmpeg kept up)"
    % (sessions, summary([worst(r["ours_sessions"][0]) / max(worst(r["theirs_sessions"][0]), 0.05) for r in figures])))
print("    memory per real-time session: %s (goal: at most 1.0)"
    % summary([r["ours_sessions"][1] / max(r["theirs_sessions"][1], 1) for r in figures]))
print("  memory of Quillon and the programs it started: fresh and idle %.0f MiB; after analysing the file %.0f MiB;"
    " peak during sessions %.0f MiB; %g s after the last session closed %.0f MiB, %.2f of idle (goal: at most 1.5)"
    % (memory["idle"] / 1024.0, memory["analysed"] / 1024.0, memory["peak"] / 1024.0, settle,
       memory["closed"] / 1024.0, memory["closed"] / float(memory["idle"])))
print("    idle and after close: %s" % "; ".join("%s %.1f and %.1f MiB" % (name, parts["idle"].get(name, 0) / 1024.0,
    parts["closed"].get(name, 0) / 1024.0) for name in sorted(set(parts["idle"]) | set(parts["closed"]))))
print("    from idle to after close, by kind: %s" % "; ".join("%s %.1f to %.1f MiB" % (label, kinds["idle"][key] / 1024.0,
    kinds["closed"][key] / 1024.0) for key, label in KINDS))
EOF
echo "  load before: $LOAD_BEFORE"
echo "  load after: $(uptime)"
