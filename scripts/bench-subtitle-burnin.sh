#!/usr/bin/env bash
# Burning ASS subtitles into 1080p I420 frames: "assrenderer" against
# ffmpeg's ass filter on the same generated black frames.
#
# Generates an ASS script with two outlined lines on screen the whole time
# (a new event every second), runs BENCH_FRAMES frames of 1920x1080 I420
# through "videotestsrc ! assrenderer ! fakesink" with quillon-gst-launch
# (the subtitles come from a Matroska file holding the script) and through
# "ffmpeg -f lavfi -i color=black -vf format=yuv420p,ass=..." to the null
# muxer. Prints frames per second for both (best of BENCH_ROUNDS runs) and
# the ratio Quillon / ffmpeg; the aim is at least 0.8.
#
# Usage: scripts/bench-subtitle-burnin.sh [build folder]
# Environment: BENCH_FRAMES (250), BENCH_ROUNDS (3).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
LAUNCH="$BUILD/bin/quillon-gst-launch"
FRAMES="${BENCH_FRAMES:-250}"
ROUNDS="${BENCH_ROUNDS:-3}"
command -v ffmpeg >/dev/null || { echo "missing: ffmpeg (run scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$LAUNCH" ] || { echo "no quillon-gst-launch at $LAUNCH (cmake --build $BUILD --target quillon-gst-launch)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-burnin-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_STATE_HOME="$WORK/home/state" XDG_CACHE_HOME="$WORK/home/cache"
export GST_REGISTRY="$WORK/registry.bin"
mkdir -p "$HOME"

seconds=$(( (FRAMES + 24) / 25 ))
{
	printf '[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n'
	printf 'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n'
	printf 'Style: Default,Arial,64,&H00FFFFFF,&H00FFFFFF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,1,2,40,40,60,1\n\n'
	printf '[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n'
	for ((s = 0; s < seconds; s++)); do
		printf 'Dialogue: 0,0:%02d:%02d.00,0:%02d:%02d.00,Default,,0,0,0,,Subtitle number %d on the first line\\Nand {\\i1}a second{\\i0} line below it\n' \
			$((s / 60)) $((s % 60)) $(((s + 1) / 60)) $(((s + 1) % 60)) "$s"
	done
} > "$WORK/lines.ass"
ffmpeg -v error -nostdin -i "$WORK/lines.ass" -c:s copy "$WORK/lines.mkv"

now() { date +%s%N; }
fps() { awk -v n="$FRAMES" -v s="$1" -v e="$2" 'BEGIN { printf "%.1f\n", n / ((e - s) / 1e9) }'; }
best() { sort -rn | head -1; }

# A first run fills the registry cache.
"$LAUNCH" --timeout=120 videotestsrc num-buffers=1 ! fakesink >/dev/null

ours=$(for i in $(seq "$ROUNDS"); do
	s=$(now)
	"$LAUNCH" --timeout=300 videotestsrc pattern=black num-buffers="$FRAMES" \
		! video/x-raw,format=I420,width=1920,height=1080,framerate=25/1 ! assrenderer name=r ! fakesink sync=false \
		filesrc location="$WORK/lines.mkv" ! matroskademux ! r.subtitle_sink >/dev/null
	e=$(now); fps "$s" "$e"
done | best)
theirs=$(for i in $(seq "$ROUNDS"); do
	s=$(now)
	ffmpeg -v error -nostdin -f lavfi -i "color=c=black:s=1920x1080:r=25" -frames:v "$FRAMES" \
		-vf "format=yuv420p,ass=$WORK/lines.ass" -f null -
	e=$(now); fps "$s" "$e"
done | best)
printf "%-22s %10s\n" "" "frames/s"
printf "%-22s %10s\n" "assrenderer (Quillon)" "$ours"
printf "%-22s %10s\n" "ffmpeg ass filter" "$theirs"
printf "ratio Quillon / ffmpeg: %s (aim: at least 0.8)\n" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
