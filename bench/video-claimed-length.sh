#!/usr/bin/env bash
# Clips that say they run for years: a Matroska clip of DURATION (3) seconds, SIZE (320x240) at
# 10 fps with a tone, whose header (the segment's duration) claims 31 years; and two of DURATION
# seconds at 25 fps with a tone whose last picture is stamped 31 years (`jump-years`) or a day
# (`jump-day`) after the one before it; and `late-gap`, 5,000 pictures of 16x16 at 50 fps (100 s)
# whose 5,001st is stamped 80.5 hours in, as 5,000 pictures' credit once allowed. For each clip (CLIPS, all three), the peak RSS, wall time
# and what each of OPS writes, each run under `prlimit --as` (LIMIT, 4 GiB) and `timeout`
# (TIMEOUT, 120 s): video.gif, video.loop, video.frames, video.reverse, video.concat (the clip,
# then the honest clip the header's claim was patched into), video.convert, video.fade, video.speed, video.trim, video.framerate and video.contact-sheet, each
# at its defaults. The header's claim gives outputs as long as the frames; a jump is refused,
# naming it. Before either was held to the packets, each of these ran until a limit stopped it.
#   bench/video-claimed-length.sh            (build first)
# Knobs: DURATION, SIZE, CLIPS, OPS, LIMIT (bytes), TIMEOUT (seconds), ZINTU (the binary).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
DURATION="${DURATION:-3}"
SIZE="${SIZE:-320x240}"
LIMIT="${LIMIT:-$((4 << 30))}"
TIMEOUT="${TIMEOUT:-120}"
CLIPS="${CLIPS:-years jump-years jump-day late-gap}"
OPS="${OPS:-video.gif video.loop video.frames video.reverse video.concat video.convert video.fade video.speed video.trim video.framerate video.contact-sheet}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-claimed-length.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

for tool in ffmpeg ffprobe python3 prlimit timeout /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

ffmpeg -v error -y -f lavfi -i "testsrc2=s=$SIZE:r=10:d=$DURATION" -f lavfi -i "sine=f=440:d=$DURATION" \
  -c:v libx264 -preset ultrafast -c:a aac -shortest "$WORK/clip.mkv"
# The Info element's Duration: an 8-byte float in milliseconds of the default timecode scale.
python3 - "$WORK/clip.mkv" "$WORK/years.mkv" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'\x44\x89\x88')
assert at >= 0, 'no 8-byte segment duration'
data[at + 3:at + 11] = struct.pack('>d', 31 * 365.25 * 86400 * 1000.0)
open(sys.argv[2], 'wb').write(data)
EOF
jump() {
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=$SIZE:r=25:d=$DURATION" -f lavfi -i "sine=f=440:d=$DURATION" \
    -vf "setpts='if(eq(N,$((25 * DURATION - 1))),PTS+$2/TB,PTS)'" -fps_mode passthrough \
    -c:v libx264 -preset ultrafast -c:a aac -shortest "$WORK/$1.mkv"
}
jump jump-years 31*365*86400
jump jump-day 86400
ffmpeg -v error -y -f lavfi -i "color=c=red:s=16x16:r=50:d=100.02" \
  -vf "setpts='if(eq(N,5000),289800/TB,N/(50*TB))'" -fps_mode passthrough -c:v libx264 -g 250 \
  -preset ultrafast "$WORK/late-gap.mkv"

for name in $CLIPS; do
  clip="$name.mkv"
  echo
  echo "$clip: $(stat -c %s "$WORK/$clip") bytes, $(ffprobe -v error -count_packets -select_streams v:0 \
    -show_entries stream=nb_read_packets -of csv=p=0 "$WORK/$clip") pictures, the container says \
$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$WORK/$clip") s"
  printf '%-16s %10s %8s %6s  %s\n' operation "peak RSS" wall exit output
  for op in $OPS; do
    inputs=("$clip")
    [ "$op" = video.concat ] && inputs=("$clip" clip.mkv)
    out="$WORK/out-$op"
    rm -rf "$out"; mkdir -p "$out"
    paths=()
    for i in "${!inputs[@]}"; do cp "$WORK/${inputs[$i]}" "$out/$i-${inputs[$i]}"; paths+=("$out/$i-${inputs[$i]}"); done
    start=$(date +%s.%N)
    rc=0
    /usr/bin/time -f "%M" -o "$WORK/rss" prlimit --as="$LIMIT" timeout "$TIMEOUT" \
      "$ZINTU" run "$op" "${paths[@]}" >"$WORK/paths" 2>"$WORK/err" || rc=$?
    wall=$(awk "BEGIN{printf \"%.2f\", $(date +%s.%N) - $start}")
    written=$(head -1 "$WORK/paths")
    if [ -d "$written" ]; then
      what="$(find "$written" -type f | wc -l) files, $(du -sh "$written" | cut -f1)"
    elif [ -f "$written" ]; then
      what="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$written") s, $(du -h "$written" | cut -f1)"
    else
      what="nothing: $(tail -1 "$WORK/err")"
    fi
    printf '%-16s %7s MB %7ss %6s  %s\n' "$op" $(($(tail -1 "$WORK/rss") / 1024)) "$wall" "$rc" "$what"
    rm -rf "$out"
  done
done
