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
# start, is left out; whole runs are printed too, and frames per CPU second
# (launcher and encoder program together), which a busy machine disturbs
# less. Prints the rates and the ratios grallis / x264enc; the aim is at
# least 0.9.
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

seconds() { # best wall and CPU seconds of ROUNDS launcher runs: seconds FRAMES ENCODER...
	local frames=$1 best=999999 cpu=999999 times
	shift
	for _ in $(seq "$ROUNDS"); do
		# bash's time counts the launcher and the programs it waited for
		# (Grallis) alike.
		times=$( { TIMEFORMAT='%R %U %S'; time "$LAUNCH" --timeout=600 filesrc location="$RAW" blocksize=1382400 \
			num-buffers="$frames" ! "${PARSE[@]}" ! "$@" >/dev/null 2>&1; } 2>&1 )
		read -r best cpu <<<"$(awk -v t="$times" -v best="$best" -v cpu="$cpu" 'BEGIN { split(t, f, " ");
			c = f[2] + f[3]; printf "%s %s", (f[1] < best ? f[1] : best), (c < cpu ? c : cpu) }')"
	done
	echo "$best $cpu"
}

rate() { # frames per second of the encoding itself, of whole runs, and per CPU second
	local short long short_cpu long_cpu
	read -r short short_cpu <<<"$(seconds "$FRAMES" "$@")"
	read -r long long_cpu <<<"$(seconds $((2 * FRAMES)) "$@")"
	awk -v n="$FRAMES" -v s="$short" -v l="$long" -v sc="$short_cpu" -v lc="$long_cpu" \
		'BEGIN { printf "%.1f %.1f %.1f", (l > s ? n / (l - s) : 0), 2 * n / l, (lc > sc ? n / (lc - sc) : 0) }'
}

# One warm-up run of each, so both find the registry caches made.
seconds 10 "${GRALLIS[@]}" >/dev/null
seconds 10 "${STOCK[@]}" >/dev/null

read -r OURS OURS_WHOLE OURS_CPU <<<"$(rate "${GRALLIS[@]}")"
read -r THEIRS THEIRS_WHOLE THEIRS_CPU <<<"$(rate "${STOCK[@]}")"
echo "frames: $FRAMES and $((2 * FRAMES)) of 1280x720 I420, preset $PRESET, $BITRATE kbit/s"
echo "grallis (Grallis): $OURS fps encoding ($OURS_WHOLE fps whole runs, $OURS_CPU frames per CPU second)"
echo "x264enc:           $THEIRS fps encoding ($THEIRS_WHOLE fps whole runs, $THEIRS_CPU frames per CPU second)"
awk -v a="$OURS" -v b="$THEIRS" -v c="$OURS_WHOLE" -v d="$THEIRS_WHOLE" -v e="$OURS_CPU" -v f="$THEIRS_CPU" \
	'BEGIN { printf "ratio grallis / x264enc: %.2f (aim: at least 0.9; whole runs %.2f; per CPU second %.2f)\n",
		(b > 0 ? a / b : 0), c / d, (f > 0 ? e / f : 0) }'
