#!/usr/bin/env bash
# Replace background throughput: `zintu run video.chroma-key` (Blur) on DURATION (10) seconds of
# 1080p30, the astronaut picture scikit-image's package ships moving over `testsrc2`, against
# `ffmpeg -vf gblur=sigma=24` with the same encoder settings (x264 CRF 18, sound copied), on two
# and on eight cores: frames per second of each, their ratio, and our peak memory.
#   bench/video-chroma-key.sh      # after any build has made build/zintu
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
DURATION="${DURATION:-10}"
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zintu-bench-chroma-key}"
PERSON="/usr/lib/python3/dist-packages/skimage/data/astronaut.png"

for t in ffmpeg ffprobe taskset bc /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing: $t (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -f "$PERSON" ] || { echo "missing: $PERSON (python3-skimage)" >&2; exit 1; }

mkdir -p "$BENCH_DIR"
clip="$BENCH_DIR/person-$DURATION.mp4"
if [ ! -f "$clip" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$DURATION" -loop 1 -i "$PERSON" \
    -f lavfi -i "sine=f=440:d=$DURATION" \
    -filter_complex "[1:v]scale=1080:1080[p];[0:v][p]overlay=x='400+20*t':y=0:shortest=1[v]" \
    -map '[v]' -map 2:a -c:v libx264 -preset veryfast -crf 18 -c:a aac -shortest "$clip"
fi
frames=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$clip")

for cpus in 0,1 0-7; do
  rm -f "$BENCH_DIR"/*"(keyed)"* "$BENCH_DIR/gblur.mp4"
  start=$(date +%s.%N)
  taskset -c "$cpus" /usr/bin/time -v -o "$BENCH_DIR/time.txt" "$ZINTU" run video.chroma-key "$clip" >/dev/null
  ours=$(echo "$(date +%s.%N) - $start" | bc -l)
  start=$(date +%s.%N)
  taskset -c "$cpus" ffmpeg -v error -y -i "$clip" -vf gblur=sigma=24 -c:v libx264 -crf 18 -c:a copy \
    "$BENCH_DIR/gblur.mp4"
  theirs=$(echo "$(date +%s.%N) - $start" | bc -l)
  printf 'cores %s: replace background %.1f fps, gblur + encode %.1f fps, %.2f× its time, peak %s KB\n' \
    "$cpus" "$(echo "$frames / $ours" | bc -l)" "$(echo "$frames / $theirs" | bc -l)" \
    "$(echo "$ours / $theirs" | bc -l)" "$(grep 'Maximum resident' "$BENCH_DIR/time.txt" | awk '{print $NF}')"
done
