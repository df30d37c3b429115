#!/usr/bin/env bash
# A Matroska clip of DURATION (3) seconds, SIZE (320x240) at 10 fps with a tone, whose header
# (the segment's duration) claims 31 years: peak RSS, wall time and what each of video.gif,
# video.loop, video.frames, video.reverse and video.concat (the clip joined to itself) writes,
# each run under `prlimit --as` (LIMIT, 4 GiB) and `timeout` (TIMEOUT, 120 s). The outputs should
# last what the frames do; before the lengths were read from the packets, each of these ran
# until a limit stopped it.
#   bench/video-claimed-length.sh            (build first)
# Knobs: DURATION, SIZE, LIMIT (bytes), TIMEOUT (seconds), ZINTU (the binary).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
DURATION="${DURATION:-3}"
SIZE="${SIZE:-320x240}"
LIMIT="${LIMIT:-$((4 << 30))}"
TIMEOUT="${TIMEOUT:-120}"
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
echo "clip: $(stat -c %s "$WORK/years.mkv") bytes, $DURATION s of frames, header: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$WORK/years.mkv") s"
printf '%-14s %10s %8s %6s  %s\n' operation "peak RSS" wall exit output
for run in "video.gif years.mkv" "video.loop years.mkv" "video.frames years.mkv" \
           "video.reverse years.mkv" "video.concat years.mkv clip.mkv"; do
  set -- $run
  op=$1; shift
  out="$WORK/out-$op"
  rm -rf "$out"; mkdir -p "$out"
  inputs=()
  for f in "$@"; do cp "$WORK/$f" "$out/"; inputs+=("$out/$f"); done
  start=$(date +%s.%N)
  rc=0
  /usr/bin/time -f "%M" -o "$WORK/rss" prlimit --as="$LIMIT" timeout "$TIMEOUT" \
    "$ZINTU" run "$op" "${inputs[@]}" >"$WORK/paths" 2>"$WORK/err" || rc=$?
  wall=$(awk "BEGIN{printf \"%.2f\", $(date +%s.%N) - $start}")
  written=$(head -1 "$WORK/paths")
  if [ -d "$written" ]; then
    what="$(find "$written" -type f | wc -l) files, $(du -sh "$written" | cut -f1)"
  elif [ -f "$written" ]; then
    what="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$written") s, $(du -h "$written" | cut -f1)"
  else
    what="nothing ($(tail -1 "$WORK/err"))"
  fi
  printf '%-14s %7s MB %7ss %6s  %s\n' "$op" $(($(tail -1 "$WORK/rss") / 1024)) "$wall" "$rc" "$what"
  rm -rf "$out"
done
