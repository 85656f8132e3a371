#!/usr/bin/env bash
# Throughput of our tsdemux against the stock one: makes a large transport
# stream (H.264 + AAC, 1 GiB by default, SIZE_MB to change it), demuxes it to
# fakesinks through both in one run and prints both throughputs and the ratio
# (ours / stock; the target is at least 0.8).
# Usage: scripts/bench-tsdemux.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SIZE_MB=${SIZE_MB:-1024}
LAUNCH="$BUILD/bin/quillon-gst-launch"
[ -x "$LAUNCH" ] || { echo "build $LAUNCH first (cmake --build $BUILD --target quillon-gst-launch)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-bench-tsdemux-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export GST_REGISTRY="$WORK/registry.bin"

# A 10 s clip at about 8 Mbit/s, looped (stream copy, continuous times) to the size.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=10 \
	-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 -preset ultrafast -b:v 8M \
	-c:a aac -f mpegts "$WORK/clip.ts"
clip=$(stat -c %s "$WORK/clip.ts")
loops=$(( SIZE_MB * 1024 * 1024 / clip ))
ffmpeg -hide_banner -loglevel error -y -stream_loop "$loops" -i "$WORK/clip.ts" -map 0 -c copy -f mpegts "$WORK/big.ts"
size=$(stat -c %s "$WORK/big.ts")

pipeline="filesrc location=$WORK/big.ts blocksize=1048576 ! tsdemux name=d
	d. ! queue ! fakesink sync=false d. ! queue ! fakesink sync=false"
# warm the page cache and the registry
cat "$WORK/big.ts" > /dev/null
gst-launch-1.0 -q fakesrc num-buffers=1 ! fakesink > /dev/null

run() { # program: elapsed seconds of the pipeline
	local start end
	start=$(date +%s.%N)
	# shellcheck disable=SC2086
	"$1" $pipeline > /dev/null
	end=$(date +%s.%N)
	awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
stock=$(run gst-launch-1.0)
ours=$(run "$LAUNCH")
awk -v size="$size" -v stock="$stock" -v ours="$ours" 'BEGIN {
	mb = size / 1048576
	printf "input: %.0f MiB\n", mb
	printf "stock tsdemux: %.1f MiB/s (%.2f s)\n", mb / stock, stock
	printf "our tsdemux:   %.1f MiB/s (%.2f s)\n", mb / ours, ours
	printf "ratio (ours / stock): %.2f\n", stock / ours
}'
