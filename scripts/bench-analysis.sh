#!/usr/bin/env bash
# Media analysis against ffprobe: makes N small mixed files (MP4, MKV and AVI
# with H.264, MPEG-4, AAC and MP3; some audio only), starts Quillon with a
# HOME of its own sharing them, and times one "loadItems" of the folder with
# analysis ("ChildrenDetailsLoadPolicy" 1, the metadata store cleared before)
# against "ffprobe -show_format -show_streams" on each file in turn. Prints
# both in milliseconds and the ratio Quillon / ffprobe; the aim is at most
# 1.5. Also prints the resident memory of Quillon and the programs it
# started: idle, at its peak during the listing and BENCH_SETTLE seconds
# after it, with the ratio of after to idle (goal at most 1.5); then the same
# for BENCH_SNAPSHOTS "getVideoItemSnapshot" calls at once, from as many
# connections, over the video files.
# Everything it starts is stopped and its temporary folder removed.
#
# Usage: scripts/bench-analysis.sh [path to Quillon]
# Environment: QUILLON_BIN, BENCH_FILES (30), BENCH_SETTLE (20), BENCH_SNAPSHOTS (40).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
QUILLON_BIN="${1:-${QUILLON_BIN:-$ROOT/build/bin/Quillon}}"
FILES="${BENCH_FILES:-30}"
SETTLE="${BENCH_SETTLE:-20}"
SNAPSHOTS="${BENCH_SNAPSHOTS:-40}"
NGINX=/bin/true

. "$ROOT/scripts/bench-common.sh"
require_tools ffmpeg ffprobe openssl python3 curl
require_quillon "$QUILLON_BIN"

MEDIA="$WORK/media"
mkdir -p "$MEDIA"
echo "Making $FILES files..."
for i in $(seq 1 "$FILES"); do
	seconds=$((2 + i % 4))
	case $((i % 5)) in
		0) out="$MEDIA/f$i.mp4"; args=(-f lavfi -i "testsrc2=size=640x360:rate=25:duration=$seconds" -f lavfi -i "sine=duration=$seconds" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac) ;;
		1) out="$MEDIA/f$i.mkv"; args=(-f lavfi -i "testsrc2=size=320x240:rate=25:duration=$seconds" -f lavfi -i "sine=duration=$seconds" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a libmp3lame) ;;
		2) out="$MEDIA/f$i.avi"; args=(-f lavfi -i "testsrc2=size=320x240:rate=25:duration=$seconds" -f lavfi -i "sine=duration=$seconds" -c:v mpeg4 -c:a libmp3lame) ;;
		3) out="$MEDIA/f$i.mp4"; args=(-f lavfi -i "sine=duration=$seconds" -c:a aac) ;;
		4) out="$MEDIA/f$i.mov"; args=(-f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$seconds" -f lavfi -i "sine=duration=$seconds" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac) ;;
	esac
	ffmpeg -hide_banner -loglevel error -y "${args[@]}" "$out"
done

use_quillon_home
share_folder "$MEDIA"
printf '"PortMapping" : false\n' > "$XDG_DATA_HOME/Quillon/Application.prefs"
chmod 600 "$XDG_DATA_HOME/Quillon/Application.prefs"

start_quillon "$QUILLON_BIN"
VERIFICATION=$(verification_value)
# An empty store: every file is analysed.
curl -s "${PUBLIC_URL/https:/http:}/clear/mediaInfo" > /dev/null

ours=$(PYTHONPATH="$ROOT/scripts" python3 - "$PUBLIC_URL" "$VERIFICATION" "$FILES" "$QUILLON_PID" "$SETTLE" \
	"$WORK/memory.txt" "$SNAPSHOTS" <<'EOF'
import sys, threading, time
from bench_client import Client, Peak, family_kb
url, verification, files, pid, settle, report, snapshots = sys.argv[1], sys.argv[2], int(sys.argv[3]), \
    sys.argv[4], float(sys.argv[5]), sys.argv[6], int(sys.argv[7])
quillon = Client(url, verification)
folder = quillon.call("listTopLevelItems", {})[0]
quillon.connect()
idle = family_kb(pid)
with Peak(lambda: family_kb(pid)) as peak:
    start = time.monotonic()
    result = quillon.call("loadItems", [{"itemId": folder["itemId"],
                                         "properties": {"LoadChildren": True, "ChildrenDetailsLoadPolicy": 1}}])
    elapsed = int((time.monotonic() - start) * 1000)
children = result[0].get("children") or []
described = [c for c in children if (c.get("mediaInfo") or {}).get("properties", {}).get("Duration")]
if len(described) != files:
    sys.exit("only %d of %d files were described" % (len(described), files))
time.sleep(settle)
after = family_kb(pid)
videos = [c["itemId"] for c in described
          if any(stream.get("properties", {}).get("Width") for stream in c["mediaInfo"].get("streams") or [])]

def still(i):
    Client(url, verification).call("getVideoItemSnapshot",
        {"itemId": videos[i % len(videos)], "timestamp": 1.0, "maxWidth": 320})

calls = [threading.Thread(target=still, args=(i,)) for i in range(snapshots if videos else 0)]
with Peak(lambda: family_kb(pid)) as stills:
    for call in calls:
        call.start()
    for call in calls:
        call.join()
time.sleep(settle)
settled = family_kb(pid)
with open(report, "w") as out:
    out.write("  memory of Quillon and its programs: idle %.0f MiB, peak during the listing %.0f MiB, "
        "%g s after %.0f MiB\n  ratio after / idle: %.2f (goal: at most 1.5)\n"
        % (idle / 1024.0, peak.value / 1024.0, settle, after / 1024.0, after / float(max(idle, 1))))
    out.write("  %d snapshot calls at once: peak %.0f MiB, %g s after %.0f MiB\n"
        "  ratio after / idle: %.2f (goal: at most 1.5)\n"
        % (len(calls), stills.value / 1024.0, settle, settled / 1024.0, settled / float(max(idle, 1))))
print(elapsed)
EOF
)

start=$(date +%s%3N)
for f in "$MEDIA"/*; do
	ffprobe -v error -show_format -show_streams "$f" > /dev/null
done
theirs=$(( $(date +%s%3N) - start ))

echo "analysis of $FILES mixed files:"
echo "  Quillon loadItems with analysis: ${ours} ms"
echo "  ffprobe -show_format -show_streams per file: ${theirs} ms"
python3 -c "print('  ratio Quillon / ffprobe: %.2f (aim: at most 1.5)' % ($ours / max($theirs, 1)))"
cat "$WORK/memory.txt"
