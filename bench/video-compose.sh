#!/usr/bin/env bash
# Join and loop against ffmpeg at CRF 18 on 1080p30 test pattern with temporal noise and a tone:
#   video.concat of 3 × DURATION (20) seconds against the `concat` filter (sound to AAC 192k);
#   video.loop (×3, its default) of DURATION seconds against `-stream_loop 2`;
#   then peak RSS of video.loop on DURATION and on 10 × DURATION, which should stay flat.
# Picture in picture takes its overlay from the panel only, so it has no headless run to time.
# `CPUS=0,1` pins both tools to two cores.
#   bench/video-compose.sh            (build first: scripts/run list)
# Knobs: DURATION (seconds), RUNS (hyperfine runs, default 3), CPUS, ZINTU (the binary).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
LENGTH="${DURATION:-20}"
RUNS="${RUNS:-3}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-compose-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
PIN=()
[ -n "${CPUS:-}" ] && PIN=(taskset -c "$CPUS")

for tool in ffmpeg ffprobe hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

clip() {  # clip NAME SECONDS
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$2,noise=alls=20:allf=t" -f lavfi -i "sine=f=440:d=$2" \
    -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p -c:a aac -shortest "$WORK/$1.mp4"
}
for n in a b c; do clip "$n" "$LENGTH"; done
clean() { echo "find '$WORK' -name '* (*).*' -delete"; }
x264="-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k"

hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.concat $WORK/a.mp4 $WORK/b.mp4 $WORK/c.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/a.mp4 -i $WORK/b.mp4 -i $WORK/c.mp4 -filter_complex concat=n=3:v=1:a=1 $x264 $WORK/ref-concat.mp4" \
  "${PIN[*]} $ZINTU run video.loop $WORK/a.mp4" \
  "${PIN[*]} ffmpeg -v error -y -stream_loop 2 -i $WORK/a.mp4 $x264 $WORK/ref-loop.mp4"

ffmpeg -v error -y -stream_loop 9 -i "$WORK/a.mp4" -c copy "$WORK/long.mp4"
for f in a long; do
  /usr/bin/time -f "%M" -o "$WORK/rss" "$ZINTU" run video.loop "$WORK/$f.mp4" >/dev/null
  echo "peak RSS video.loop $f: $(cat "$WORK/rss") KiB"
done
