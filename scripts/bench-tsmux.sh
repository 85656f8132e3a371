#!/usr/bin/env bash
# Transport-stream muxing against the stock muxer.
#
# Makes one H.264 + AAC file (60 s, 1280x720) with ffmpeg, then muxes the
# same parsed streams (qtdemux ! h264parse / aacparse) into fakesink with
# "mpegtsmux2" and with stock "mpegtsmux", BENCH_ROUNDS times each, through
# quillon-gst-launch (our elements registered, one process per run), and
# times the same pipeline without a muxer as the baseline. Prints, from the
# best run of each: wall and CPU time, the input throughput (MB/s of the
# file), each muxer's own CPU time (run minus baseline, so a loaded machine
# disturbs it less than wall time) and the ratio of throughputs
# mpegtsmux2 / mpegtsmux on the muxers' own times; the aim is at least 1.0.
#
# Usage: scripts/bench-tsmux.sh [build folder]
# Environment: BENCH_ROUNDS (5), BENCH_SECONDS (60).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
LAUNCH="$BUILD/bin/quillon-gst-launch"
ROUNDS="${BENCH_ROUNDS:-5}"
DURATION="${BENCH_SECONDS:-60}"
for tool in ffmpeg python3; do
	command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$LAUNCH" ] || { echo "no quillon-gst-launch at $LAUNCH (cmake --build $BUILD --target quillon-gst-launch)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-tsmux-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export GST_REGISTRY="$WORK/registry.bin"

INPUT="$WORK/input.mp4"
ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=$DURATION" \
	-f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$DURATION" \
	-c:v libx264 -preset veryfast -b:v 4M -bf 2 -g 60 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 "$INPUT"
BYTES=$(stat -c %s "$INPUT")

python3 - "$LAUNCH" "$INPUT" "$BYTES" "$ROUNDS" <<'PY'
import resource, subprocess, sys, time
launch, path, size, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
source = "filesrc location=%s ! qtdemux name=d" % path
video = "d.video_0 ! queue ! h264parse ! video/x-h264,stream-format=byte-stream,alignment=au"
audio = "d.audio_0 ! queue ! aacparse"

def line(muxer):
    if muxer is None:
        return "%s %s ! fakesink sync=false %s ! fakesink sync=false" % (source, video, audio)
    return "%s %s ! %s name=m ! fakesink sync=false %s ! m." % (source, video, muxer, audio)

def run(muxer):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run([launch, "--timeout=300"] + line(muxer).split(), capture_output=True, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit("pipeline with %s failed: %s" % (muxer, done.stderr))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu

def best(muxer):
    run(muxer)  # warm-up: registry, page cache
    runs = [run(muxer) for _ in range(rounds)]
    return min(r[0] for r in runs), min(r[1] for r in runs)

mb = size / 1e6
base = best(None)
results = {name: best(name) for name in ("mpegtsmux2", "mpegtsmux")}
print("input: %.1f MB (H.264 + AAC, parsed), best of %d runs each" % (mb, rounds))
print("no muxer:    wall %.3f s, CPU %.3f s" % base)
own = {}
for name, (wall, cpu) in results.items():
    own[name] = max(cpu - base[1], 1e-3)
    print("%-12s wall %.3f s (%.1f MB/s), CPU %.3f s; muxer's own CPU %.3f s (%.1f MB/s)"
          % (name + ":", wall, mb / wall, cpu, own[name], mb / own[name]))
print("ratio mpegtsmux2 / mpegtsmux, throughput on the muxers' own CPU time: %.2f"
      % (own["mpegtsmux"] / own["mpegtsmux2"]))
print("ratio mpegtsmux2 / mpegtsmux, throughput on whole-pipeline wall time: %.2f"
      % (results["mpegtsmux"][0] / results["mpegtsmux2"][0]))
PY
