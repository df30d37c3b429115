#!/usr/bin/env bash
# Face blur throughput: `zintu run image.face-blur` on COUNT (24) 24-megapixel photos (6000 × 4000,
# four faces each, from the astronaut picture scikit-image's package ships) on every core; prints
# the wall time, images per second and peak memory (`/usr/bin/time -v`). No standard tool finds
# faces, so there is nothing to compare against. CPUS=0,1 pins the run to two cores.
#   bench/image-faces.sh      # after any build has made build/zintu
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
COUNT="${COUNT:-24}"
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zintu-bench-image-faces}"
FACE="/usr/lib/python3/dist-packages/skimage/data/astronaut.png"
PIN=()
if [ -n "${CPUS:-}" ]; then PIN=(taskset -c "$CPUS"); fi

for t in vips /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing: $t (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -f "$FACE" ] || { echo "missing: $FACE (python3-skimage)" >&2; exit 1; }

mkdir -p "$BENCH_DIR/photos"
if [ ! -f "$BENCH_DIR/.done-$COUNT" ]; then
  # Four astronauts of 1500 px in a row over a 6000 × 4000 textured backdrop.
  vips resize "$FACE" "$BENCH_DIR/face.v" 2.9296875
  vips gaussnoise "$BENCH_DIR/n.v" 6000 4000 --sigma 20 --mean 120
  vips bandjoin "$BENCH_DIR/n.v $BENCH_DIR/n.v $BENCH_DIR/n.v" "$BENCH_DIR/bg.v"
  cp "$BENCH_DIR/bg.v" "$BENCH_DIR/scene.v"
  for x in 0 1500 3000 4500; do
    vips insert "$BENCH_DIR/scene.v" "$BENCH_DIR/face.v" "$BENCH_DIR/next.v" "$x" 1000
    mv "$BENCH_DIR/next.v" "$BENCH_DIR/scene.v"
  done
  vips cast "$BENCH_DIR/scene.v" "$BENCH_DIR/photos/photo-0001.jpg[Q=92]" uchar
  for i in $(seq 2 "$COUNT"); do cp "$BENCH_DIR/photos/photo-0001.jpg" "$BENCH_DIR/photos/photo-$(printf %04d "$i").jpg"; done
  touch "$BENCH_DIR/.done-$COUNT"
fi

# Outputs are written beside the photos.
rm -f "$BENCH_DIR"/photos/*"(faces hidden)"*
start=$(date +%s.%N)
"${PIN[@]}" /usr/bin/time -v -o "$BENCH_DIR/time.txt" \
  "$ZINTU" run image.face-blur "$BENCH_DIR"/photos/photo-????.jpg >/dev/null
end=$(date +%s.%N)
written=$(find "$BENCH_DIR/photos" -name '*(faces hidden)*' | wc -l)
seconds=$(echo "$end - $start" | bc -l)
printf 'face blur: %d of %d photos in %.2f s, %.2f images/s, peak %s KB\n' "$written" "$COUNT" "$seconds" \
  "$(echo "$written / $seconds" | bc -l)" "$(grep 'Maximum resident' "$BENCH_DIR/time.txt" | awk '{print $NF}')"
