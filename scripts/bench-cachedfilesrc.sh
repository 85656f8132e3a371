#!/usr/bin/env bash
# cachedfilesrc against the stock filesrc, reading the same file to the end.
#
# Writes a file of BENCH_MIB MiB in a temporary folder, reads it with
# "cachedfilesrc ! fakesink" and "filesrc ! fakesink" through
# quillon-gst-launch, and prints milliseconds for each (best of BENCH_ROUNDS
# runs) and the ratio cachedfilesrc / filesrc; the aim is at most 1.1. With
# strace installed it also prints the fstat and lseek calls of one run of
# each (cachedfilesrc: a handful at start, none per buffer).
#
# Usage: scripts/bench-cachedfilesrc.sh [build folder]
# Environment: BENCH_ROUNDS (5), BENCH_MIB (512).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
LAUNCH="$BUILD/bin/quillon-gst-launch"
ROUNDS="${BENCH_ROUNDS:-5}"
MIB="${BENCH_MIB:-512}"
[ -x "$LAUNCH" ] || { echo "no quillon-gst-launch at $LAUNCH (cmake --build $BUILD --target quillon-gst-launch)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-filesrc-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_STATE_HOME="$WORK/home/state"
export GST_REGISTRY="$WORK/registry.bin"
mkdir -p "$HOME"
head -c "$((MIB * 1024 * 1024))" /dev/urandom > "$WORK/data.bin"
"$LAUNCH" fakesrc num-buffers=1 ! fakesink > /dev/null # registry

best_ms() { # element: best wall time of ROUNDS full reads, in ms
	local best=""
	for _ in $(seq 1 "$ROUNDS"); do
		local start end ms
		start=$(date +%s%N)
		"$LAUNCH" "$1" location="$WORK/data.bin" ! fakesink > /dev/null
		end=$(date +%s%N)
		ms=$(((end - start) / 1000000))
		if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
	done
	echo "$best"
}

ours=$(best_ms cachedfilesrc)
stock=$(best_ms filesrc)
echo "file: $MIB MiB, best of $ROUNDS"
echo "cachedfilesrc: $ours ms"
echo "filesrc:       $stock ms"
python3 -c "print('ratio cachedfilesrc / filesrc: %.2f' % ($ours / max($stock, 1)))"

if command -v strace > /dev/null; then
	head -c $((16 * 1024 * 1024)) "$WORK/data.bin" > "$WORK/small.bin"
	for element in cachedfilesrc filesrc; do
		strace -f -e trace=openat,newfstatat,fstat,lseek,read -o "$WORK/strace.txt" \
			"$LAUNCH" "$element" location="$WORK/small.bin" ! fakesink > /dev/null
		# Calls on the descriptor of the file read.
		python3 - "$WORK/strace.txt" "$element" <<'PY'
import re, sys
fd, counts = None, {"read": 0, "fstat": 0, "lseek": 0}
for line in open(sys.argv[1]):
    m = re.search(r'openat\(AT_FDCWD, "[^"]*small\.bin".*= (\d+)$', line)
    if m:
        fd = m.group(1)
        continue
    if fd is None:
        continue
    if re.search(r'\bread\(%s,' % fd, line):
        counts["read"] += 1
    elif re.search(r'\b(newfstatat|fstat)\(%s,' % fd, line):
        counts["fstat"] += 1
    elif re.search(r'\blseek\(%s,' % fd, line):
        counts["lseek"] += 1
print("%s on a 16 MiB file: %d reads, %d fstat, %d lseek" % (sys.argv[2], counts["read"], counts["fstat"], counts["lseek"]))
PY
	done
fi
