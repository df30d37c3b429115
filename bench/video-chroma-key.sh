#!/usr/bin/env bash
# Replace background throughput: `zintu run video.chroma-key` (Blur) on DURATION (10) seconds of
# 1080p30, the astronaut picture scikit-image's package ships moving over `testsrc2`, against
# `ffmpeg -vf gblur=sigma=24` with the same encoder settings (x264 CRF 18, sound copied), on two
# and on eight cores, RUNS (2) times each in turn: frames per second of each, the ratio of their
# wall and of their CPU times (user + sys), and the peak memory of each (medians of the runs).
#   bench/video-chroma-key.sh      # after any build has made build/zintu
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
DURATION="${DURATION:-10}"
RUNS="${RUNS:-2}"
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zintu-bench-chroma-key}"
PERSON="/usr/lib/python3/dist-packages/skimage/data/astronaut.png"

for t in ffmpeg ffprobe taskset /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing: $t (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -f "$PERSON" ] || { echo "missing: $PERSON (python3-skimage)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

mkdir -p "$BENCH_DIR"
clip="$BENCH_DIR/person-$DURATION.mp4"
if [ ! -f "$clip" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$DURATION" -loop 1 -i "$PERSON" \
    -f lavfi -i "sine=f=440:d=$DURATION" \
    -filter_complex "[1:v]scale=1080:1080[p];[0:v][p]overlay=x='400+20*t':y=0:shortest=1[v]" \
    -map '[v]' -map 2:a -c:v libx264 -preset veryfast -crf 18 -c:a aac -shortest "$clip"
fi
frames=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$clip")

# measure OUT CPUS COMMAND…: appends "wall cpu peak-KB" of one run to OUT.
measure() {
  local out=$1 cpus=$2
  shift 2
  taskset -c "$cpus" /usr/bin/time -f '%e %U %S %M' -o "$BENCH_DIR/time.txt" "$@" >/dev/null
  awk '{print $1, $2 + $3, $4}' "$BENCH_DIR/time.txt" >>"$out"
}
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
column() { awk -v c="$2" '{print $c}' "$1" | median; }

for cpus in 0,1 0-7; do
  rm -f "$BENCH_DIR/ours.txt" "$BENCH_DIR/theirs.txt"
  for _ in $(seq "$RUNS"); do
    rm -f "$BENCH_DIR"/*"(keyed)"* "$BENCH_DIR/gblur.mp4"
    measure "$BENCH_DIR/ours.txt" "$cpus" "$ZINTU" run video.chroma-key "$clip"
    measure "$BENCH_DIR/theirs.txt" "$cpus" ffmpeg -v error -y -i "$clip" -vf gblur=sigma=24 \
      -c:v libx264 -crf 18 -c:a copy "$BENCH_DIR/gblur.mp4"
  done
  ours=$(column "$BENCH_DIR/ours.txt" 1) theirs=$(column "$BENCH_DIR/theirs.txt" 1)
  oursCpu=$(column "$BENCH_DIR/ours.txt" 2) theirsCpu=$(column "$BENCH_DIR/theirs.txt" 2)
  awk -v c="$cpus" -v n="$frames" -v a="$ours" -v b="$theirs" -v ac="$oursCpu" -v bc="$theirsCpu" \
    -v ap="$(column "$BENCH_DIR/ours.txt" 3)" -v bp="$(column "$BENCH_DIR/theirs.txt" 3)" 'BEGIN {
      printf "cores %s: replace background %.1f fps, gblur + encode %.1f fps, %.2f× its time, %.2f× its CPU time (%.0f s against %.0f s), peak %d MB against %d MB\n",
        c, n / a, n / b, a / b, ac / bc, ac, bc, ap / 1024, bp / 1024 }'
done
