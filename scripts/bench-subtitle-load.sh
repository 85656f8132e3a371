#!/usr/bin/env bash
# Subtitle file loading against ffmpeg reading the same files, and hostile
# files against ordinary ones of the same size.
#
# Generates 8 MiB SRT, ASS, MicroDVD and SAMI files (about 60,000 short cues
# each, with tags and non-ASCII text) in a temporary folder, loads each
# through SubtitleLoader::load (character-set detection included) with the
# SubtitleLoadBench program, and reads it with "ffmpeg -i <file> -map 0 -c copy -f null -".
# Prints milliseconds per file for both (best of BENCH_ROUNDS runs) and the
# ratio Quillon / ffmpeg; the aim is at most 1.5.
#
# Then loads 8 MiB files of the same formats made of hostile lines: one
# line of 8 MiB (refused as too long), and 8 MiB of lines just under the
# longest line read (64 KiB) in the shapes that cost a backtracking or
# in-place reader time in the square of the line: digit runs in time fields,
# "{" floods, tag floods, comma floods. Prints each one's milliseconds and
# the ratio to the ordinary file of its format; the aim is at most 3.
#
# Usage: scripts/bench-subtitle-load.sh [build folder]
# Environment: BENCH_ROUNDS (3).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
BENCH="$BUILD/bin/SubtitleLoadBench"
ROUNDS="${BENCH_ROUNDS:-3}"
for tool in ffmpeg python3; do
	command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$BENCH" ] || { echo "no SubtitleLoadBench at $BENCH (cmake --build $BUILD --target SubtitleLoadBench)" >&2; exit 1; }

WORK="$(mktemp -d /tmp/quillon-subtitle-bench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_STATE_HOME="$WORK/home/state"
mkdir -p "$HOME"

python3 - "$WORK" <<'PY'
import sys
work = sys.argv[1]
size = 8 * 1024 * 1024
texts = ["Hello <i>world</i>, this is line {n}", "Ça va très bien, merci — {n}", "<b>Bold</b> and plain text number {n}"]

def clock(ms, sep):
    return "%02d:%02d:%02d%s%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, sep, ms % 1000)

def fill(head, cue, tail=""):
    out, n = [head], 0
    total = len(head.encode())
    while total < size - len(tail.encode()) - 200:
        piece = cue(n)
        out.append(piece)
        total += len(piece.encode())
        n += 1
    out.append(tail)
    return "".join(out)

srt = fill("", lambda n: "%d\n%s --> %s\n%s\n\n" % (n + 1, clock(n * 1500, ","), clock(n * 1500 + 1200, ","),
    texts[n % 3].format(n=n)))
ass = fill("[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
    "SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: Default,Arial,20,&H00FFFFFF,"
    "&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1\n\n[Events]\nFormat: Layer, Start, End, "
    "Style, Name, MarginL, MarginR, MarginV, Effect, Text\n",
    lambda n: "Dialogue: 0,%s,%s,Default,,0,0,0,,%s\n" % (clock(n * 1500, ".")[1:-1], clock(n * 1500 + 1200, ".")[1:-1],
        texts[n % 3].format(n=n).replace("<i>", "{\\i1}").replace("</i>", "{\\i0}").replace("<b>", "{\\b1}").replace("</b>", "{\\b0}")))
sami = fill("<SAMI>\n<HEAD>\n<STYLE TYPE=\"text/css\">\n<!--\nP { margin-left: 8pt; }\n.ENCC { Name: English; lang: en-US; }\n-->\n"
    "</STYLE>\n</HEAD>\n<BODY>\n",
    lambda n: "<SYNC Start=%d><P Class=ENCC>%s\n<SYNC Start=%d><P Class=ENCC>&nbsp;\n" % (n * 1500,
        texts[n % 3].format(n=n), n * 1500 + 1200), "</BODY>\n</SAMI>\n")
sub = fill("", lambda n: "{%d}{%d}%s\n" % (n * 36, n * 36 + 30, texts[n % 3].format(n=n).replace("<i>", "{y:i}")
    .replace("</i>", "").replace("<b>", "{y:b}").replace("</b>", "").replace(", ", "|")))
for name, text in (("bench.srt", srt), ("bench.ass", ass), ("bench.sub", sub), ("bench.smi", sami)):
    open("%s/%s" % (work, name), "w", encoding="utf-8").write(text)

# Hostile files: lines just under the 64 KiB bound, and one 8 MiB line.
line = 65000
ass_head = "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
def lines(head, make, tail=""):
    out, total, n = [head], len(head), 0
    while total < size - len(tail) - line - 2:
        piece = make(n)[:line] + "\n"
        out.append(piece)
        total += len(piece)
        n += 1
    out.append(tail)
    return "".join(out)
hostile = {
    "digits.srt": lines("1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n", lambda n: "1" * line),
    "tags.srt": lines("1\n00:00:01,000 --> 00:00:02,000\n", lambda n: "<b>x</i>" * (line // 8)),
    "digits.ass": lines(ass_head, lambda n: "Dialogue: 0," + "1" * line),
    "commas.ass": lines(ass_head.replace("Text\n", "Text" + ",x" * (line // 2 - 60) + "\n"),
        lambda n: "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,," + "," * line),
    "braces.sub": lines("{1}{2}x\n", lambda n: "{%d}{}" % n + "{" * line),
    "codes.sub": lines("{1}{2}x\n", lambda n: "{%d}{}" % n + "{y:i}a" * (line // 6)),
    "tags.smi": lines("<SAMI><BODY>\n", lambda n: "<SYNC Start=%d><P>" % n + "<b>x" * (line // 4), "</BODY></SAMI>\n"),
    "long.srt": "1\n00:00:01,000 --> 00:00:02,000\n" + "1" * size + "\n",
    "long.ass": ass_head + "Dialogue: 0," + "1" * size + "\n",
    "long.sub": "{1}{2}x\n" + "{3}{}" + "{" * size + "\n",
    "long.smi": "<SAMI><BODY><SYNC Start=1><P>" + "<b>x" * (size // 4) + "\n",
}
for name, text in hostile.items():
    open("%s/hostile-%s" % (work, name), "w", encoding="utf-8").write(text)
PY

best() { sort -n | head -1; }
printf "%-10s %10s %10s %10s %8s\n" file bytes quillon_ms ffmpeg_ms ratio
for f in bench.srt bench.ass bench.sub bench.smi; do
	file="$WORK/$f"
	ours=$(for i in $(seq "$ROUNDS"); do "$BENCH" "$file" | awk '{print $2}'; done | best)
	cues=$("$BENCH" "$file" | awk '{print $3}')
	theirs=$(for i in $(seq "$ROUNDS"); do
		s=$(date +%s%N); ffmpeg -v error -nostdin -i "$file" -map 0 -c copy -f null - ; e=$(date +%s%N)
		awk -v s="$s" -v e="$e" 'BEGIN { printf "%.1f\n", (e - s) / 1000000 }'
	done | best)
	ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
	printf "%-10s %10s %10s %10s %8s   (%s cues)\n" "$f" "$(stat -c %s "$file")" "$ours" "$theirs" "$ratio" "$cues"
	eval "ordinary_${f##*.}=$ours"
done

echo
printf "%-20s %10s %10s %12s %8s\n" file bytes quillon_ms ordinary_ms ratio
for file in "$WORK"/hostile-*; do
	f=$(basename "$file")
	ext=${f##*.}
	ours=$(for i in $(seq "$ROUNDS"); do "$BENCH" "$file" | awk '{print $2}'; done | best)
	cues=$("$BENCH" "$file" | awk '{print $3}')
	ordinary=$(eval echo "\$ordinary_$ext")
	ratio=$(awk -v a="$ours" -v b="$ordinary" 'BEGIN { printf "%.2f", a / b }')
	printf "%-20s %10s %10s %12s %8s   (%s cues)\n" "$f" "$(stat -c %s "$file")" "$ours" "$ordinary" "$ratio" "$cues"
done
