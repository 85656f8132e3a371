#!/usr/bin/env bash
# H.264 encoding through "grallis" (the encoder program Grallis) against
# stock x264enc in this process, at the same preset and bitrate.
#
# Generates raw 1280x720 I420 video (2 x BENCH_FRAMES frames of
# videotestsrc) once, then encodes it with each encoder through
# quillon-gst-launch:
#   filesrc num-buffers=N ! rawvideoparse ! <encoder> ! fakesink
# The encoding rate is BENCH_FRAMES over the time the second half adds
# (t(2N) - t(N), best of BENCH_ROUNDS runs each), so the start of the
# launcher and of the encoder program, which the server pays once at its own
# start, is left out; whole runs are printed too. Prints both frame rates and
# the ratio grallis / x264enc; the aim is at least 0.9.
#
# Usage: scripts/bench-grallis.sh [build folder]
# Environment: BENCH_FRAMES (600), BENCH_ROUNDS (3), BENCH_BITRATE (2000
# kbit/s), BENCH_PRESET (3, veryfast).
set -euo pipefail
shopt -s inherit_errexit

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
LAUNCH="$BUILD/bin/quillon-gst-launch"
FRAMES="${BENCH_FRAMES:-600}"
ROUNDS="${BENCH_ROUNDS:-3}"
BITRATE="${BENCH_BITRATE:-2000}"
PRESET="${BENCH_PRESET:-3}"
command -v gst-launch-1.0 >/dev/null || { echo "missing: gst-launch-1.0 (run scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$LAUNCH" ] || { echo "no quillon-gst-launch at $LAUNCH (cmake --build $BUILD)" >&2; exit 1; }
[ -x "$BUILD/bin/Resources/bin/Grallis" ] || { echo "no Grallis in $BUILD/bin/Resources/bin" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-grallis-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_STATE_HOME="$WORK/home/state"
export GST_REGISTRY="$WORK/registry.bin"
mkdir -p "$HOME"

RAW="$WORK/raw.yuv"
gst-launch-1.0 -q videotestsrc num-buffers=$((2 * FRAMES)) pattern=ball \
	! video/x-raw,format=I420,width=1280,height=720,framerate=30/1 ! filesink location="$RAW"

PARSE=(rawvideoparse width=1280 height=720 format=i420 framerate=30/1)
SETTINGS="settings,speed-preset=(uint)$PRESET,bitrate=(uint)$BITRATE,threads=(uint)0"
GRALLIS=(grallis "settings=$SETTINGS" ! fakesink)
STOCK=(x264enc speed-preset="$PRESET" bitrate="$BITRATE" threads=0 ! fakesink)

seconds() { # best time of ROUNDS launcher runs over FRAMES frames: seconds FRAMES ENCODER...
	local frames=$1 best=999999 start end
	shift
	for _ in $(seq "$ROUNDS"); do
		start=$(date +%s.%N)
		"$LAUNCH" --timeout=600 filesrc location="$RAW" blocksize=1382400 num-buffers="$frames" ! "${PARSE[@]}" \
			! "$@" >/dev/null
		end=$(date +%s.%N)
		best=$(awk -v a="$end" -v b="$start" -v best="$best" 'BEGIN { t = a - b; print (t < best ? t : best) }')
	done
	echo "$best"
}

rate() { # frames per second of the encoding itself, and of whole runs
	local short long
	short=$(seconds "$FRAMES" "$@")
	long=$(seconds $((2 * FRAMES)) "$@")
	awk -v n="$FRAMES" -v s="$short" -v l="$long" 'BEGIN { printf "%.1f %.1f", (l > s ? n / (l - s) : 0), 2 * n / l }'
}

# One warm-up run of each, so both find the registry caches made.
seconds 10 "${GRALLIS[@]}" >/dev/null
seconds 10 "${STOCK[@]}" >/dev/null

read -r OURS OURS_WHOLE <<<"$(rate "${GRALLIS[@]}")"
read -r THEIRS THEIRS_WHOLE <<<"$(rate "${STOCK[@]}")"
echo "frames: $FRAMES and $((2 * FRAMES)) of 1280x720 I420, preset $PRESET, $BITRATE kbit/s"
echo "grallis (Grallis): $OURS fps encoding ($OURS_WHOLE fps whole runs)"
echo "x264enc:           $THEIRS fps encoding ($THEIRS_WHOLE fps whole runs)"
awk -v a="$OURS" -v b="$THEIRS" -v c="$OURS_WHOLE" -v d="$THEIRS_WHOLE" \
	'BEGIN { printf "ratio grallis / x264enc: %.2f (aim: at least 0.9; whole runs %.2f)\n", (b > 0 ? a / b : 0), c / d }'
