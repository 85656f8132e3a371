#!/usr/bin/env bash
# The VLC elements against GStreamer's stock libav elements on the same input,
# each pipeline run by quillon-gst-launch (our elements registered):
#   5.1 audio (60 s, 48 kHz) encoded to AC-3: vlcaudioencoder_ac3 vs avenc_ac3;
#   720p MPEG-2 (20 s) decoded: vlcvideodecoder_mpeg1_mpeg2 vs avdec_mpeg2video.
# Prints milliseconds (best of BENCH_ROUNDS runs) and the speed ratio
# stock time / VLC time; the aims are at least 0.9 (AC-3) and 0.8 (MPEG-2).
#
# Usage: scripts/bench-vlc.sh [build folder]
# Environment: BENCH_ROUNDS (3).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
LAUNCH="$BUILD/bin/quillon-gst-launch"
ROUNDS="${BENCH_ROUNDS:-3}"
command -v ffmpeg >/dev/null || { echo "missing: ffmpeg (run scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$LAUNCH" ] || { echo "no quillon-gst-launch at $LAUNCH (cmake --build $BUILD --target quillon-gst-launch)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-vlc-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_STATE_HOME="$WORK/home/state"
export GST_REGISTRY="$WORK/registry.bin"
mkdir -p "$HOME"

inputs=()
for f in 300 500 700 60 1100 1300; do inputs+=(-f lavfi -i "sine=frequency=$f:sample_rate=48000:duration=60"); done
ffmpeg -hide_banner -loglevel error -y "${inputs[@]}" \
	-filter_complex "[0][1][2][3][4][5]join=inputs=6:channel_layout=5.1(side)" -c:a pcm_s16le "$WORK/six.wav"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=duration=20:size=1280x720:rate=25" \
	-c:v mpeg2video -b:v 8M -bf 2 -f mpeg2video "$WORK/hd.m2v"

best_ms() { # launch words...: best wall time of ROUNDS runs, in ms
	local best="" start end ms
	"$LAUNCH" --timeout=600 "$@" >/dev/null 2>&1 # warm-up: registry, caches
	for _ in $(seq 1 "$ROUNDS"); do
		start=$(date +%s%N)
		"$LAUNCH" --timeout=600 "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
		end=$(date +%s%N)
		ms=$(( (end - start) / 1000000 ))
		if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
	done
	echo "$best"
}

report() { # name vlc-ms stock-ms aim
	python3 -c "import sys; v, s = int(sys.argv[2]), int(sys.argv[3]); print('%-28s VLC %6d ms  stock %6d ms  ratio %.2f (aim >= %s)' % (sys.argv[1], v, s, s / v, sys.argv[4]))" "$@"
}

AUDIO="filesrc location=$WORK/six.wav ! wavparse ! audioconvert"
vlc_ac3=$(best_ms $AUDIO ! vlcaudioencoder_ac3 bitrate=448000 ! fakesink)
stock_ac3=$(best_ms $AUDIO ! avenc_ac3 bitrate=448000 ! fakesink)
VIDEO="filesrc location=$WORK/hd.m2v ! mpegvideoparse"
vlc_mpeg2=$(best_ms $VIDEO ! vlcvideodecoder_mpeg1_mpeg2 ! fakesink)
stock_mpeg2=$(best_ms $VIDEO ! avdec_mpeg2video ! fakesink)

report "AC-3 encode, 5.1, 60 s" "$vlc_ac3" "$stock_ac3" 0.9
report "MPEG-2 decode, 720p, 20 s" "$vlc_mpeg2" "$stock_mpeg2" 0.8
