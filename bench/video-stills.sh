#!/usr/bin/env bash
# Stills and the text watermark against ffmpeg on the same jobs, headless with each operation's
# defaults, on 1080p30 test pattern with temporal noise and a tone:
#   video.frames (PNG at 1 fps) of LONG (600) seconds against `ffmpeg -vf fps=1` to PNG;
#   video.contact-sheet (12 frames) of LONG seconds against 12 `ffmpeg -ss t -frames:v 1` runs;
#   video.watermark of DURATION (60) seconds against `-filter_complex overlay` of a 480-wide PNG
#     stamp, both H.264 at the encoder's CRF 23 with the sound copied;
#   then peak RSS of every one of them on DURATION and on 10 × DURATION, which should stay flat.
# `CPUS=0,1` pins both tools to two cores.
#   bench/video-stills.sh            (build first)
# Knobs: DURATION, LONG (seconds), RUNS (hyperfine runs, default 3), CPUS, ZINTU (the binary).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
SHORT="${DURATION:-60}"
LONG="${LONG:-600}"
RUNS="${RUNS:-3}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-stills-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
PIN=()
[ -n "${CPUS:-}" ] && PIN=(taskset -c "$CPUS")

for tool in ffmpeg hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$SHORT,noise=alls=20:allf=t" -f lavfi -i "sine=f=440:d=$SHORT" \
  -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p -g 60 -c:a aac -shortest "$WORK/src.mp4"
ffmpeg -v error -y -stream_loop $((LONG / SHORT - 1)) -i "$WORK/src.mp4" -c copy "$WORK/long.mp4"
ffmpeg -v error -y -f lavfi -i "color=white@0.7:s=480x90,format=rgba" -frames:v 1 "$WORK/stamp.png"
# Each zintu run writes new numbered outputs: clean them between runs.
clean() { echo "rm -rf '$WORK'/*' ('*')'* '$WORK'/ref-frames; mkdir -p '$WORK'/ref-frames"; }
mkdir -p "$WORK/ref-frames"

hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.frames $WORK/long.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/long.mp4 -vf fps=1 $WORK/ref-frames/frame-%05d.png"

sheet_ref=""
for i in $(seq 0 11); do
  sheet_ref+="ffmpeg -v error -y -ss $(awk "BEGIN{print $LONG*$i/12}") -i $WORK/long.mp4 -frames:v 1 -vf scale=480:270 $WORK/ref-$i.png; "
done
hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.contact-sheet $WORK/long.mp4" \
  "${PIN[*]} bash -c '$sheet_ref'"

hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.watermark $WORK/src.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/src.mp4 -i $WORK/stamp.png -filter_complex overlay=1396:993 -c:v libx264 -c:a copy $WORK/ref-mark.mp4"

ffmpeg -v error -y -stream_loop 9 -i "$WORK/src.mp4" -c copy "$WORK/ten.mp4"
for op in video.frames video.contact-sheet video.watermark video.extract-subtitles; do
  for f in src ten; do
    /usr/bin/time -f "%M" -o "$WORK/rss" "$ZINTU" run "$op" "$WORK/$f.mp4" >/dev/null 2>&1 || true
    echo "peak RSS $op $f: $(cat "$WORK/rss") KiB"
    eval "$(clean)"
  done
done
