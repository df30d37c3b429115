#!/usr/bin/env bash
# The video export against ffmpeg on the same jobs: DURATION (60) seconds of 1080p30 test pattern with
# temporal noise and a tone. Headless runs use each operation's defaults:
#   video.convert (H.264, the encoder's CRF 23, preset medium, sound copied) against
#     `ffmpeg -c:v libx264 -preset medium -crf 23 -c:a copy`, with both PSNRs against the source;
#   video.compress (H.264 at 4 Mbps) against `ffmpeg -b:v 4M -maxrate 4.6M -bufsize 8M`, with the
#     bit rate each reached (the target is within ±15 %);
#   video.crop (9:16) against `-vf crop=608:1080:656:0`, video.resolution (1080p) on 10 s of 4K
#     against `-vf scale=1920:1080`, video.fade against `-vf fade=in:d=1,fade=out:st=…:d=1`;
#   video.concat of 3 × PART (20) s against the `concat` filter and video.loop (×3, its default) of
#     PART s against `-stream_loop 2`, both at CRF 18 with AAC 192k (the loop at another count and
#     picture in picture, set in the panel only, are in video-compose.sh);
#   video.gif (its defaults: 12 fps, 480 wide) of GIF (30) s against `palettegen`/`paletteuse`;
#   then peak RSS of video.convert and video.loop on DURATION and on 10 × DURATION, which should stay flat.
# `CPUS=0,1` pins both tools to two cores.
#   bench/video.sh            (build first: scripts/run list)
# Knobs: DURATION, PART, GIF, UHD (seconds of the 4K clip, 10), RUNS, ROWS (the groups to run, of
# "convert compress filters join gif rss", all by default) (hyperfine runs, default 3), CPUS, ZINTU (the binary).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
SECONDS_LONG="${DURATION:-60}"
RUNS="${RUNS:-3}"
PART="${PART:-20}"
GIF="${GIF:-30}"
UHD="${UHD:-10}"
ROWS=" ${ROWS:-convert compress filters join gif rss} "
want() { [[ "$ROWS" == *" $1 "* ]]; }
source "$ROOT/bench/video-clip.sh"
video_bench_start video "$ZINTU" "build first"
if want convert || want compress || want filters || want rss; then clip src 1920x1080 "$SECONDS_LONG"; fi
psnr() { ffmpeg -nostats -i "$1" -i "$2" -lavfi psnr -f null - 2>&1 | grep -o 'average:[0-9.]*'; }
kbps() { ffprobe -v error -select_streams v:0 -show_entries stream=bit_rate -of csv=p=0 "$1" | awk '{print int($1/1000) " kb/s"}'; }
# Each zintu run writes a new numbered file: clean its outputs between runs.
clean() { echo "find '$WORK' -name '* (*).*' -delete"; }

if want convert; then
hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.convert $WORK/src.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/src.mp4 -c:v libx264 -preset medium -crf 23 -c:a copy $WORK/ref.mp4"
"$ZINTU" run video.convert "$WORK/src.mp4" >/dev/null
echo "PSNR zintu:  $(psnr "$WORK/src (converted).mp4" "$WORK/src.mp4")"
echo "PSNR ffmpeg: $(psnr "$WORK/ref.mp4" "$WORK/src.mp4")"
fi

if want compress; then
hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.compress $WORK/src.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/src.mp4 -c:v libx264 -b:v 4M -maxrate 4.6M -bufsize 8M -c:a copy $WORK/ref-4m.mp4"
"$ZINTU" run video.compress "$WORK/src.mp4" >/dev/null
echo "bit rate zintu: $(kbps "$WORK/src (compressed).mp4"), ffmpeg: $(kbps "$WORK/ref-4m.mp4") (target 4000 kb/s ±15 %)"
fi

if want filters; then
clip uhd 3840x2160 "$UHD"
end=$((SECONDS_LONG - 1))
hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.crop $WORK/src.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/src.mp4 -vf crop=608:1080:656:0 -c:v libx264 -c:a copy $WORK/ref-crop.mp4" \
  "${PIN[*]} $ZINTU run video.resolution $WORK/uhd.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/uhd.mp4 -vf scale=1920:1080 -c:v libx264 -c:a copy $WORK/ref-scale.mp4" \
  "${PIN[*]} $ZINTU run video.fade $WORK/src.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/src.mp4 -vf fade=in:d=1,fade=out:st=$end:d=1 -c:v libx264 -c:a copy $WORK/ref-fade.mp4"
fi

if want join; then
clip part 1920x1080 "$PART"
x264="-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k"
hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.concat $WORK/part.mp4 $WORK/part.mp4 $WORK/part.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/part.mp4 -i $WORK/part.mp4 -i $WORK/part.mp4 -filter_complex concat=n=3:v=1:a=1 $x264 $WORK/ref-concat.mp4" \
  "${PIN[*]} $ZINTU run video.loop $WORK/part.mp4" \
  "${PIN[*]} ffmpeg -v error -y -stream_loop 2 -i $WORK/part.mp4 $x264 $WORK/ref-loop.mp4"
rm -f "$WORK/part.mp4"
fi

if want gif; then
clip gif 1920x1080 "$GIF"
hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.gif $WORK/gif.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/gif.mp4 -filter_complex 'fps=12,scale=480:-2:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse' $WORK/ref.gif"
rm -f "$WORK/gif.mp4"
fi

want rss || exit 0
ffmpeg -v error -y -stream_loop 9 -i "$WORK/src.mp4" -c copy "$WORK/long.mp4"
for op in video.convert video.loop; do
  for f in src long; do
    /usr/bin/time -f "%M" -o "$WORK/rss" "$ZINTU" run "$op" "$WORK/$f.mp4" >/dev/null
    echo "peak RSS $op $f: $(cat "$WORK/rss") KiB"
  done
done
