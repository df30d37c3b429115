#!/usr/bin/env bash
# Reverse and burned-in captions against ffmpeg on the same jobs, headless with each operation's
# defaults, on 1080p30 test pattern with temporal noise:
#   video.reverse of DURATION (60) seconds against `ffmpeg -vf reverse -an`, both H.264 at the
#     encoder's CRF 23;
#   video.subtitles of DURATION seconds of read speech against `-vf subtitles` of an SRT of the same
#     speech made beforehand (ours transcribes as well: its time includes the recogniser's);
#   then peak RSS of video.reverse on DURATION and on 10 × DURATION (below 500 MB, and flat).
# `CPUS=0,1` pins both tools to two cores. On a machine others are using, the ratios are what to read.
#   bench/video-reverse-captions.sh            (build first)
# Knobs: DURATION (seconds), RUNS (hyperfine runs, default 3), CPUS, ZINTU (the binary).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
SHORT="${DURATION:-60}"
RUNS="${RUNS:-3}"
SPEECH=/usr/share/pocketsphinx/test/data/librivox
# shellcheck source=video-clip.sh
. "$ROOT/bench/video-clip.sh"
video_bench_start reverse "$ZINTU" "build first"
command -v sox >/dev/null || { echo "missing: sox (scripts/setup-deps installs it)" >&2; exit 1; }

ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$SHORT,noise=alls=20:allf=t" \
  -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p -g 60 "$WORK/src.mp4"
ffmpeg -v error -y -stream_loop 9 -i "$WORK/src.mp4" -c copy "$WORK/ten.mp4"
# Read speech repeated to the clip's length, under the same picture.
sox "$SPEECH"/*.wav "$WORK/talk.wav"
ffmpeg -v error -y -i "$WORK/src.mp4" -stream_loop -1 -i "$WORK/talk.wav" -map 0:v -map 1:a -c:v copy \
  -c:a aac -t "$SHORT" "$WORK/talk.mp4"
# The reference's captions: our own transcript of the same sound, as SRT.
"$ZINTU" run audio.transcribe "$WORK/talk.mp4" >/dev/null
awk '{ n++; m = int((n - 1) / 60); s = (n - 1) % 60
       printf "%d\n00:%02d:%02d,000 --> 00:%02d:%02d,900\n%s\n\n", n, m, s, m, s, $0 }' \
  "$WORK/talk (transcript).txt" >"$WORK/cues.srt"
clean() { echo "rm -f '$WORK'/*' ('reversed')'* '$WORK'/*' ('subtitled')'* '$WORK'/ref-*"; }

hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.reverse $WORK/src.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/src.mp4 -vf reverse -an -c:v libx264 $WORK/ref-reverse.mp4"

hyperfine -r "$RUNS" -p "$(clean)" \
  "${PIN[*]} $ZINTU run video.subtitles $WORK/talk.mp4" \
  "${PIN[*]} ffmpeg -v error -y -i $WORK/talk.mp4 -vf subtitles=$WORK/cues.srt -c:v libx264 -c:a copy $WORK/ref-subtitled.mp4"

for f in src ten; do
  /usr/bin/time -f "%M" -o "$WORK/rss" "$ZINTU" run video.reverse "$WORK/$f.mp4" >/dev/null 2>&1 || true
  echo "peak RSS video.reverse $f: $(cat "$WORK/rss") KiB"
  eval "$(clean)"
done
