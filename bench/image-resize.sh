#!/usr/bin/env bash
# Resizes COUNT (200) JPEGs of 6000 × 4000 to a 1920 px long side with `zintu run image.resize`,
# with vipsthumbnail and with ImageMagick's mogrify, and prints the wall-time ratios (hyperfine)
# and each tool's peak memory (GNU time). The fixtures are made once under $BENCH_DIR.
#   bench/image-resize.sh            # after scripts/test has built build/zintu
#   COUNT=20 bench/image-resize.sh   # a quicker look
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
COUNT="${COUNT:-200}"
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zintu-bench-resize}"
IN="$BENCH_DIR/in-$COUNT"
OUT="$BENCH_DIR/out"

for t in hyperfine vips vipsthumbnail mogrify /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing: $t (scripts/setup-deps installs it)" >&2; exit 1; }
done

if [ ! -f "$IN/.done" ]; then
  mkdir -p "$IN"
  # A photo-like picture: smooth gradients with noise, so the encoder and the filters do real work.
  vips gaussnoise "$BENCH_DIR/noise.v" 6000 4000 --sigma 40 --mean 128
  vips bandjoin "$BENCH_DIR/noise.v $BENCH_DIR/noise.v $BENCH_DIR/noise.v" "$BENCH_DIR/rgb.v"
  vips cast "$BENCH_DIR/rgb.v" "$BENCH_DIR/seed.jpg[Q=90]" uchar
  for i in $(seq -w 1 "$COUNT"); do cp "$BENCH_DIR/seed.jpg" "$IN/photo-$i.jpg"; done
  rm -f "$BENCH_DIR"/*.v
  touch "$IN/.done"
fi

reset_out() { rm -rf "$OUT" "$IN"/*"(resized"*; mkdir -p "$OUT"; }

echo "== wall time: $COUNT JPEGs of 24 megapixels to a 1920 px long side"
hyperfine --warmup 1 --runs "${RUNS:-3}" \
  --prepare "rm -rf '$OUT' '$IN'/*'(resized'*; mkdir -p '$OUT'" \
  -n zintu "'$ZINTU' run image.resize '$IN'/*.jpg > /dev/null" \
  -n vipsthumbnail "vipsthumbnail -s 1920 -o '$OUT/%s.jpg[Q=90]' '$IN'/*.jpg" \
  -n mogrify "mogrify -path '$OUT' -resize 1920x1920 -quality 90 '$IN'/*.jpg"

echo "== peak memory (maximum resident set size, kB)"
reset_out
/usr/bin/time -f "zintu          %M" "$ZINTU" run image.resize "$IN"/*.jpg > /dev/null
reset_out
/usr/bin/time -f "vipsthumbnail  %M" vipsthumbnail -s 1920 -o "$OUT/%s.jpg[Q=90]" "$IN"/*.jpg
reset_out
/usr/bin/time -f "mogrify        %M" mogrify -path "$OUT" -resize 1920x1920 -quality 90 "$IN"/*.jpg
reset_out
