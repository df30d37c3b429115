#!/usr/bin/env bash
# Speed change: the speed operation (zintu-bench-audio-speed) at rate 1.5 on a MINUTES-minute (default 10) 44.1 kHz stereo
# WAV of music-like tones, against `rubberband -T 1.5 --fine` (the same stretcher's R3 engine from
# its own command line; aim: within 1.2× of its time). Prints hyperfine's table, peak memory
# (/usr/bin/time) and both outputs' durations.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The speed operation at a chosen rate (the command line runs it at rate 1): build with
# -DZINTU_BUILD_BENCH=ON.
SPEED="${SPEED:-$ROOT/build/zintu-bench-audio-speed}"
MINUTES="${MINUTES:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A chord whose notes move every half second, with a little noise: work for the stretcher's
# transient and phase handling, unlike a steady sine.
ffmpeg -v error -f lavfi -i "aevalsrc='0.2*sin(2*PI*(220+110*mod(floor(2*t),4))*t)+0.15*sin(2*PI*330*t)+0.02*(random(0)-0.5)|0.2*sin(2*PI*(277+55*mod(floor(2*t),3))*t)+0.15*sin(2*PI*440*t)':s=44100:d=$((MINUTES * 60))" \
  -c:a pcm_s16le "$work/take.wav"
echo "input: $MINUTES min, $(stat -c %s "$work/take.wav") bytes"

clean="rm -f '$work/take (speed)'*.wav '$work/rb.wav'"
zintu="'$SPEED' 1.5 '$work/take.wav'"
rb="rubberband -q -T 1.5 --fine '$work/take.wav' '$work/rb.wav'"
hyperfine --runs "${RUNS:-3}" --prepare "$clean" -n "zintu audio.speed 1.5" "$zintu" -n "rubberband -T 1.5 --fine" "$rb"
for run in zintu rb; do
  eval "$clean"
  /usr/bin/time -f "%M %e" -o "$work/time" bash -c "${!run}" > /dev/null
  read -r kb seconds < "$work/time"
  printf '%-8s peak %4d MB  %7.2f s\n' "$run" $((kb / 1024)) "$seconds"
done
eval "$zintu" > /dev/null
for f in "$work/take (speed).wav" "$work/rb.wav"; do
  printf '%s: %s s\n' "$(basename "$f")" "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")"
done
