#!/usr/bin/env bash
# Transcoding against ffmpeg doing the same work.
#
# Generates a 60 s 1920x1080 H.264/AAC file in a temporary folder and
# transcodes it to H.264 at 1,500,000 b/s and AAC at 128 kbit/s:
#  - offline to MP4 with the TranscodeBench program (GstOfflineTranscoder)
#    and with ffmpeg (libx264 at the preset, bitrate and key interval of our
#    x264 settings: veryfast, 1500k, 120; aac);
#  - live to MPEG-TS with TranscodeBench (GstLiveTranscoder into a counting
#    delegate) and with ffmpeg into a pipe (key interval 60).
# Prints throughput ratios ours ÷ ffmpeg (offline, and live steady state
# after the first buffer; aim ≥ 1.0) and the time-to-first-live-buffer ratio
# ours ÷ ffmpeg (aim ≤ 0.8).
#
# Usage: scripts/bench-transcode.sh [build folder]
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
BENCH="$BUILD/bin/TranscodeBench"
command -v ffmpeg >/dev/null || { echo "missing: ffmpeg (run scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "no TranscodeBench at $BENCH (cmake --build $BUILD --target TranscodeBench)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-transcode-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_STATE_HOME="$WORK/home/state" XDG_CACHE_HOME="$WORK/home/cache"
mkdir -p "$HOME"

SOURCE="$WORK/source.mp4"
DURATION=60
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$DURATION" \
	-f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$DURATION" \
	-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -b:a 192k "$SOURCE"

now_ms() { date +%s%3N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# Offline.
ours_offline=$("$BENCH" offline "$SOURCE" "$WORK/ours.mp4" | awk '/^seconds/ { print $2 }')
start=$(now_ms)
ffmpeg -hide_banner -loglevel error -y -i "$SOURCE" -c:v libx264 -preset veryfast -b:v 1500k -g 120 \
	-vf scale=1280:720 -c:a aac -b:a 128k -ac 2 "$WORK/ffmpeg.mp4"
ffmpeg_offline=$(awk -v ms=$(( $(now_ms) - start )) 'BEGIN { printf "%.3f", ms / 1000 }')

# Live.
read -r _ ours_first _ ours_seconds _ ours_media < <("$BENCH" live "$SOURCE")
start=$(now_ms)
ffmpeg -hide_banner -loglevel error -i "$SOURCE" -c:v libx264 -preset veryfast -b:v 1500k -g 60 \
	-vf scale=1280:720 -c:a aac -b:a 128k -ac 2 -f mpegts - \
	| { head -c 188 >/dev/null; now_ms > "$WORK/first"; cat >/dev/null; }
end=$(now_ms)
first=$(cat "$WORK/first")
ffmpeg_first=$(( first - start ))
ffmpeg_seconds=$(awk -v ms=$(( end - first )) 'BEGIN { printf "%.3f", ms / 1000 }')

echo "60 s 1080p H.264/AAC to 720p H.264 1.5 Mbit/s + AAC 128 kbit/s:"
echo "  offline: Quillon ${ours_offline} s, ffmpeg ${ffmpeg_offline} s; throughput ratio $(ratio "$ffmpeg_offline" "$ours_offline") (aim >= 1.0)"
ours_rate=$(awk -v m="$ours_media" -v s="$ours_seconds" 'BEGIN { if (s > 0) printf "%.3f", m / s; else print 0 }')
ffmpeg_rate=$(awk -v m="$DURATION" -v s="$ffmpeg_seconds" 'BEGIN { if (s > 0) printf "%.3f", m / s; else print 0 }')
echo "  live steady state: Quillon ${ours_rate}x, ffmpeg ${ffmpeg_rate}x real time; ratio $(ratio "$ours_rate" "$ffmpeg_rate") (aim >= 1.0)"
echo "  first live buffer: Quillon ${ours_first} ms, ffmpeg ${ffmpeg_first} ms; ratio $(ratio "$ours_first" "$ffmpeg_first") (aim <= 0.8)"
