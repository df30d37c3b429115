#!/usr/bin/env bash
# Audio convert against the standard tools: a MINUTES-long (default 60) 44.1 kHz stereo WAV to
# M4A (AAC 192 kbit/s) against `ffmpeg -c:a aac -b:a 192k`, and to FLAC against `ffmpeg -c:a flac`
# and `sox` (FLAC to FLAC, through a headless trim that keeps the whole file); normalize to -1 dB
# against `sox -D --norm=-1` (both read the file twice), and FLAC to M4A against ffmpeg; CPU time
# and peak memory of those two, alternated. Then peak memory of the M4A conversion for MINUTES and
# for 10 × MINUTES, which should stay flat.
#   bench/audio-convert.sh            (build first: scripts/run list)
#   CORES=0,1 bench/audio-convert.sh  (both sides on those cores only)
# Knobs: MINUTES, RUNS (hyperfine runs, default 3), ZINTU (the binary), CORES.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
MINUTES="${MINUTES:-60}"
RUNS="${RUNS:-3}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-audio-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

for tool in ffmpeg sox hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")
ZINTU="${pin[*]} $ZINTU"

seconds=$((MINUTES * 60))
# Music-like: two tones under pink noise, so that the encoders have work everywhere.
ffmpeg -v error -f lavfi -i "anoisesrc=c=pink:r=44100:a=0.2:d=$seconds" \
  -f lavfi -i "sine=f=220:r=44100:d=$seconds" -f lavfi -i "sine=f=330:r=44100:d=$seconds" \
  -filter_complex "[0][1][2]amix=inputs=3,aformat=channel_layouts=stereo" -c:a pcm_s16le "$WORK/song.wav"
long=$((seconds * 10))
ffmpeg -v error -stream_loop 9 -i "$WORK/song.wav" -c copy "$WORK/long.wav"
echo "input: $MINUTES min, $(( $(stat -c %s "$WORK/song.wav") >> 20 )) MiB" >&2

clean='rm -f '"$WORK"'/song\ \(*\) '"$WORK"'/out.*'
cd "$WORK"

echo "## to M4A (AAC 192 kbit/s)"
hyperfine --warmup 1 --runs "$RUNS" --prepare "$clean" \
  -n zintu "$ZINTU run audio.convert song.wav" \
  -n ffmpeg "${pin[*]} ffmpeg -v error -y -i song.wav -c:a aac -b:a 192k out.m4a"

# FLAC: a headless convert always writes M4A, but a headless trim of one file keeps all of it in
# the input's format: one decode and one FLAC encode, the same work as the convert panel's FLAC.
ffmpeg -v error -y -i song.wav -c:a flac in.flac
echo "## FLAC to FLAC"
hyperfine --warmup 1 --runs "$RUNS" --prepare 'rm -f '"$WORK"'/in\ \(*\) '"$WORK"'/out.*' \
  -n zintu "$ZINTU run audio.trim in.flac" \
  -n ffmpeg "${pin[*]} ffmpeg -v error -y -i in.flac -c:a flac out.flac" \
  -n sox "${pin[*]} sox in.flac out.flac"

echo "## normalize to -1 dB (two passes)"
hyperfine --warmup 1 --runs "$RUNS" --prepare "$clean" \
  -n zintu "$ZINTU run audio.normalize song.wav" \
  -n sox "${pin[*]} sox -D --norm=-1 song.wav out.wav"

echo "## FLAC to M4A (AAC 192 kbit/s)"
hyperfine --warmup 1 --runs "$RUNS" --prepare 'rm -f '"$WORK"'/in\ \(*\) '"$WORK"'/out.*' \
  -n zintu "$ZINTU run audio.convert in.flac" \
  -n ffmpeg "${pin[*]} ffmpeg -v error -y -i in.flac -c:a aac -b:a 192k out.m4a"

echo "## CPU time (user+sys) and peak memory, alternated"
measure() {
  rm -f "$WORK"/*\ \(*\).* "$WORK"/out.*
  /usr/bin/time -f "%U %S %M" -o "$WORK/time" "$@" >/dev/null
  read -r user sys rss <"$WORK/time"
  echo "$user + $sys s, $((rss / 1024)) MB"
}
for run in $(seq "$RUNS"); do
  echo "| normalize | zintu | $(measure $ZINTU run audio.normalize song.wav) |"
  echo "| normalize | sox | $(measure "${pin[@]}" sox -D --norm=-1 song.wav out.wav) |"
  echo "| FLAC to M4A | zintu | $(measure $ZINTU run audio.convert in.flac) |"
  echo "| FLAC to M4A | ffmpeg | $(measure "${pin[@]}" ffmpeg -v error -y -i in.flac -c:a aac -b:a 192k out.m4a) |"
done

echo "## peak memory of the M4A conversion"
for input in song.wav long.wav; do
  rm -f "$WORK"/*\ \(converted\).m4a
  /usr/bin/time -f "%M" -o "$WORK/time" $ZINTU run audio.convert "$input" >/dev/null
  echo "| $input | $(( $(cat "$WORK/time") / 1024 )) MB |"
done
