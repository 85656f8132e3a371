#!/usr/bin/env bash
# The VLC elements against GStreamer's stock libav elements on the same input,
# each pipeline run by quillon-gst-launch (our elements registered):
#   5.1 audio (60 s, 48 kHz) encoded to AC-3 at 448 kb/s:
#     vlcaudioencoder_ac3 vs avenc_ac3;
#   720p MPEG-2 (20 s, 25 fps, 8 Mb/s, 2 B-frames) decoded:
#     vlcvideodecoder_mpeg1_mpeg2 vs avdec_mpeg2video.
# Both sides run pinned to the same cores (taskset), in interleaved pairs (VLC
# first in odd pairs, stock first in even ones), after one warm-up run each.
# Each pair gives the speed ratio stock time / VLC time (above 1: VLC is
# faster). For each row the script prints the median wall and CPU times of
# both sides and the minimum and median ratio; the aim is a median of at
# least 1.0. The stock elements' settings are printed as gst-inspect-1.0
# reads them, so that the figures say what they were measured against.
#
# Usage: scripts/bench-vlc.sh [build folder]
# Environment: BENCH_PAIRS (5, at least 3), BENCH_CPUS (the cores both sides
# are pinned to, taskset's list form; 0-3).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
LAUNCH="$BUILD/bin/quillon-gst-launch"
PAIRS="${BENCH_PAIRS:-5}"
CPUS="${BENCH_CPUS:-0-3}"
for tool in ffmpeg taskset python3 gst-inspect-1.0; do
	command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$LAUNCH" ] || { echo "no quillon-gst-launch at $LAUNCH (cmake --build $BUILD --target quillon-gst-launch)" >&2; exit 1; }
case "$PAIRS" in ''|*[!0-9]*) echo "BENCH_PAIRS must be a number" >&2; exit 1;; esac
[ "$PAIRS" -ge 3 ] || { echo "BENCH_PAIRS must be at least 3" >&2; exit 1; }
taskset -c "$CPUS" true || { echo "BENCH_CPUS=$CPUS: not cores of this machine" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-vlc-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_STATE_HOME="$WORK/home/state"
export GST_REGISTRY="$WORK/registry.bin"
mkdir -p "$HOME"

echo "Making the inputs..."
inputs=()
for f in 300 500 700 60 1100 1300; do inputs+=(-f lavfi -i "sine=frequency=$f:sample_rate=48000:duration=60"); done
ffmpeg -hide_banner -loglevel error -y "${inputs[@]}" \
	-filter_complex "[0][1][2][3][4][5]join=inputs=6:channel_layout=5.1(side)" -c:a pcm_s16le "$WORK/six.wav"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=duration=20:size=1280x720:rate=25" \
	-c:v mpeg2video -b:v 8M -bf 2 -f mpeg2video "$WORK/hd.m2v"

run_times() { # launch words...: "wall-ms cpu-ms" of one pinned run
	python3 - "$CPUS" "$LAUNCH" "$@" <<'EOF'
import resource, subprocess, sys, time
command = ['taskset', '-c', sys.argv[1], sys.argv[2], '--timeout=600'] + sys.argv[3:]
start = time.monotonic()
done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - start
if done.returncode != 0:
	sys.exit('failed (%d): %s' % (done.returncode, ' '.join(command)))
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print('%d %d' % (wall * 1000, (usage.ru_utime + usage.ru_stime) * 1000))
EOF
}

# name, VLC launch line, stock launch line (each one word, split by the shell)
bench_row() {
	local name=$1 vlc=$2 stock=$3 pair v s vlc_times="" stock_times=""
	# shellcheck disable=SC2086
	{ run_times $vlc >/dev/null; run_times $stock >/dev/null; }
	for pair in $(seq 1 "$PAIRS"); do
		# shellcheck disable=SC2086
		if [ $((pair % 2)) -eq 1 ]; then
			v=$(run_times $vlc); s=$(run_times $stock)
		else
			s=$(run_times $stock); v=$(run_times $vlc)
		fi
		vlc_times="$vlc_times ${v/ /,}"; stock_times="$stock_times ${s/ /,}"
	done
	python3 - "$name" "$vlc_times" "$stock_times" <<'EOF'
import statistics, sys
name = sys.argv[1]
vlc = [tuple(int(x) for x in t.split(',')) for t in sys.argv[2].split()]
stock = [tuple(int(x) for x in t.split(',')) for t in sys.argv[3].split()]
ratios = [s[0] / v[0] for v, s in zip(vlc, stock)]
median = lambda runs, i: statistics.median(r[i] for r in runs)
print('%s: ratio stock/VLC min %.2f median %.2f (aim: median >= 1.0)' % (name, min(ratios), statistics.median(ratios)))
print('  median wall  VLC %6d ms  stock %6d ms' % (median(vlc, 0), median(stock, 0)))
print('  median CPU   VLC %6d ms  stock %6d ms' % (median(vlc, 1), median(stock, 1)))
print('  pairs (wall ms, VLC/stock): %s' % ' '.join('%d/%d' % (v[0], s[0]) for v, s in zip(vlc, stock)))
EOF
}

settings() { # element [property=value...]: every property as the run has it
	local element=$1; shift
	if [ $# -gt 0 ]; then
		echo "  $element: $* (set); the rest at their defaults:"
	else
		echo "  $element: every property at its default:"
	fi
	gst-inspect-1.0 "$element" | awk -v set=" $* " '
		/^Element Properties:/ { on = 1; next }
		on && /^  [a-z][a-z0-9-]* *:/ { name = $1; sub(/:$/, "", name); next }
		on && name != "" && /Default: / {
			value = $0; sub(/.*Default: */, "", value); sub(/ *$/, "", value); gsub(/  +/, " ", value)
			if (name != "name" && name != "parent" && index(set, " " name "=") == 0)
				line = line " " name "=" value
			name = ""
		}
		END { print "   " line }' | fold -s -w 110 | sed '2,$s/^/    /'
}

AUDIO="filesrc location=$WORK/six.wav ! wavparse ! audioconvert"
VIDEO="filesrc location=$WORK/hd.m2v ! mpegvideoparse"
VLC_AC3="$AUDIO ! vlcaudioencoder_ac3 bitrate=448000 ! fakesink"
STOCK_AC3="$AUDIO ! avenc_ac3 bitrate=448000 ! fakesink"
VLC_MPEG2="$VIDEO ! vlcvideodecoder_mpeg1_mpeg2 ! fakesink"
STOCK_MPEG2="$VIDEO ! avdec_mpeg2video ! fakesink"

version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown; }
echo "Both sides pinned to cores $CPUS (taskset), $PAIRS interleaved pairs after a warm-up run each."
echo "One libavcodec on both sides: libavcodec59 $(version libavcodec59); VLC $(version libvlccore9);" \
	"gst-libav $(version gstreamer1.0-libav)."
echo "Stock elements:"
settings avenc_ac3 bitrate=448000
settings avdec_mpeg2video
echo "  avdec_mpeg2video's max-threads=0 gives libavcodec one thread per configured processor"
echo "  ($(getconf _NPROCESSORS_CONF) here), whatever the pinning."
cores=$(taskset -c "$CPUS" nproc)
slices=$((2 * cores)); [ "$slices" -le 16 ] || slices=16
echo "VLC elements: VLC's avcodec modules at VLC's defaults (direct rendering on) but for MPEG-1/2"
echo "  decoding: thread_type=slice, threads=$slices (two per pinned core, at most 16; VLC would turn"
echo "  slice threads off for MPEG-1/2, leaving one thread). AC-3 encoding at bitrate=448000."
echo "Pipelines:"
echo "  AC-3 VLC:     $VLC_AC3"
echo "  AC-3 stock:   $STOCK_AC3"
echo "  MPEG-2 VLC:   $VLC_MPEG2"
echo "  MPEG-2 stock: $STOCK_MPEG2"
bench_row "AC-3 encode, 5.1, 60 s" "$VLC_AC3" "$STOCK_AC3"
bench_row "MPEG-2 decode, 720p, 20 s" "$VLC_MPEG2" "$STOCK_MPEG2"
