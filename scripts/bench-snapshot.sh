#!/usr/bin/env bash
# Video snapshots against ffmpeg grabbing the same frames.
#
# Generates a 1080p H.264 file (20 s, B-frames, a key frame every 2 s) in a
# temporary folder, grabs the frame at 10 positions with the SnapshotBench
# program (a fresh VideoSnapshot per position, exact seeking, as the snapshot
# service does) and with "ffmpeg -ss t -i file -frames:v 1 -f null -" per position (decoding
# only, no picture written).
# Prints milliseconds for both (best of BENCH_ROUNDS runs) and the ratio
# Quillon / ffmpeg; the aim is at most 1.5.
#
# Usage: scripts/bench-snapshot.sh [build folder]
# Environment: BENCH_ROUNDS (3).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
BENCH="$BUILD/bin/SnapshotBench"
ROUNDS="${BENCH_ROUNDS:-3}"
command -v ffmpeg >/dev/null || { echo "missing: ffmpeg (run scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$BENCH" ] || { echo "no SnapshotBench at $BENCH (cmake --build $BUILD --target SnapshotBench)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-snapshot-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_STATE_HOME="$WORK/home/state" XDG_CACHE_HOME="$WORK/home/cache"
mkdir -p "$HOME"

FILE="$WORK/bench.mp4"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=20 \
	-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -bf 2 "$FILE"
POSITIONS=(0.5 2.3 4.1 5.96 7.7 9.5 11.02 13.3 15.9 18.7)

now_ms() { date +%s%3N; }

best_ours=""
best_ffmpeg=""
for _ in $(seq 1 "$ROUNDS"); do
	ours=$("$BENCH" "$FILE" "${POSITIONS[@]}")
	start=$(now_ms)
	for t in "${POSITIONS[@]}"; do
		ffmpeg -hide_banner -loglevel error -ss "$t" -i "$FILE" -frames:v 1 -f null -
	done
	theirs=$(( $(now_ms) - start ))
	if [ -z "$best_ours" ] || [ "$ours" -lt "$best_ours" ]; then best_ours=$ours; fi
	if [ -z "$best_ffmpeg" ] || [ "$theirs" -lt "$best_ffmpeg" ]; then best_ffmpeg=$theirs; fi
done

echo "snapshots at ${#POSITIONS[@]} positions of a 1080p H.264 file (best of $ROUNDS):"
echo "  Quillon VideoSnapshot: ${best_ours} ms"
echo "  ffmpeg -ss t -i file -frames:v 1: ${best_ffmpeg} ms"
python3 -c "print('  ratio Quillon / ffmpeg: %.2f (aim: at most 1.5)' % ($best_ours / max($best_ffmpeg, 1)))"
