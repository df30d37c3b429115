#!/usr/bin/env bash
# The two compositions whose settings the panel alone chooses, run through
# zintu-bench-video-compose (the operation with that setting, as the window runs it), against
# ffmpeg at CRF 18 with AAC 192k:
#   video.loop ×5 of PART (20) s of 1080p30 against `-stream_loop 4`;
#   video.pip: a 1280 × 720 overlay of PART s in the lower right corner (30 % of the width, 3 %
#     margins: 576 × 324 at (1286, 698)) over PART s of 1080p against `overlay=…:eof_action=pass,fps=30`
#     with the main sound copied.
# Then each output's duration and frame count, both tools' side by side, and peak RSS.
# `CPUS=0,1` pins both tools to two cores. Knobs: PART, RUNS (hyperfine runs, 3), CPUS,
# BENCH (the bench program, build/zintu-bench-video-compose: configure with -DZINTU_BUILD_BENCH=ON).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BENCH="${BENCH:-$ROOT/build/zintu-bench-video-compose}"
PART="${PART:-20}"
RUNS="${RUNS:-3}"
source "$ROOT/bench/video-clip.sh"
video_bench_start compose "$BENCH" "configure with -DZINTU_BUILD_BENCH=ON and build"

clip main 1920x1080 "$PART"
clip overlay 1280x720 "$PART"
clean() { echo "find '$WORK' -name '* (*).*' -delete"; }
x264="-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p"
loop="${PIN[*]} $BENCH loop 5 $WORK/main.mp4"
loop_ref="${PIN[*]} ffmpeg -v error -y -stream_loop 4 -i $WORK/main.mp4 $x264 -c:a aac -b:a 192k $WORK/ref-loop.mp4"
pip="${PIN[*]} $BENCH pip $WORK/overlay.mp4 $WORK/main.mp4"
pip_ref="${PIN[*]} ffmpeg -v error -y -i $WORK/main.mp4 -i $WORK/overlay.mp4 -filter_complex '[1:v]scale=576:324[o];[0:v][o]overlay=1286:698:eof_action=pass,fps=30' $x264 -c:a copy $WORK/ref-pip.mp4"
hyperfine -r "$RUNS" -p "$(clean)" -n "zintu loop ×5" "$loop" -n "ffmpeg -stream_loop 4" "$loop_ref" \
  -n "zintu picture in picture" "$pip" -n "ffmpeg overlay" "$pip_ref"

eval "$(clean)"
for run in loop loop_ref pip pip_ref; do
  /usr/bin/time -f "  peak RSS %M KB, CPU %U + %S s: $run" bash -c "${!run}" > /dev/null
done
probe() {
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries format=duration:stream=nb_read_frames,width,height -of csv=p=0 "$1" | tr '\n' ' '
  echo
}
echo "loop ×5:  zintu $(probe "$WORK/main (looped).mp4")  ffmpeg $(probe "$WORK/ref-loop.mp4")"
pipout="$(find "$WORK" -name 'main (*).mp4' ! -name 'main (looped).mp4' | head -n1)"
echo "pip:      zintu $(probe "$pipout")  ffmpeg $(probe "$WORK/ref-pip.mp4")"
