#!/usr/bin/env bash
# Peak memory (maximum resident set size, GNU time's %M) of `zintu run image.resize` and
# `zintu run image.convert` on large pictures, next to vipsthumbnail and `vips copy` on the same
# files: one 16,384² 16-bit PNG (about 2 MB: 1.6 GB of pixels), and eight 14,000² photo-like JPEGs
# in one run. Prints Markdown rows for the "Peak memory (images)" section of bench/README.md.
#   bench/image-peak-memory.sh            # after scripts/test (or any build) has built build/zintu
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zintu-bench-peak}"
OUT="$BENCH_DIR/out"

for t in vips vipsthumbnail /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing: $t (scripts/setup-deps installs it)" >&2; exit 1; }
done

mkdir -p "$BENCH_DIR"
if [ ! -f "$BENCH_DIR/.done" ]; then
  vips black "$BENCH_DIR/black.v" 16384 16384 --bands 3
  vips cast "$BENCH_DIR/black.v" "$BENCH_DIR/deep.v" ushort
  vips copy "$BENCH_DIR/deep.v" "$BENCH_DIR/deep.png" --interpretation rgb16
  # Photo-like: noise, so the decoder and the encoder do real work.
  vips gaussnoise "$BENCH_DIR/noise.v" 14000 14000 --sigma 40 --mean 128
  vips bandjoin "$BENCH_DIR/noise.v $BENCH_DIR/noise.v $BENCH_DIR/noise.v" "$BENCH_DIR/rgb.v"
  vips cast "$BENCH_DIR/rgb.v" "$BENCH_DIR/photo-1.jpg[Q=90]" uchar
  for i in 2 3 4 5 6 7 8; do cp "$BENCH_DIR/photo-1.jpg" "$BENCH_DIR/photo-$i.jpg"; done
  rm -f "$BENCH_DIR"/*.v
  touch "$BENCH_DIR/.done"
fi
PHOTOS=("$BENCH_DIR"/photo-?.jpg)

clean() { rm -rf "$OUT" "$BENCH_DIR"/*"("*; mkdir -p "$OUT"; }

# One row: the job, the tool, its peak in MB and its wall time.
row() {
  local job="$1" tool="$2"
  shift 2
  clean
  local report
  /usr/bin/time -o "$BENCH_DIR/time.txt" -f '%M %e' "$@" > /dev/null 2>&1 || true
  report="$(tail -1 "$BENCH_DIR/time.txt")"
  printf '| %s | %s | %d MB | %s s |\n' "$job" "$tool" "$(( ${report% *} / 1024 ))" "${report#* }"
}

# `vips copy` takes one file: the eight run one after another, and the row shows the largest peak.
copy_each() {
  local peak=0 total=0 report
  for photo in "${PHOTOS[@]}"; do
    /usr/bin/time -o "$BENCH_DIR/time.txt" -f '%M %e' vips copy "$photo" "$OUT/$(basename "$photo")[Q=85]"
    report="$(tail -1 "$BENCH_DIR/time.txt")"
    [ "${report% *}" -gt "$peak" ] && peak="${report% *}"
    total="$(awk -v a="$total" -v b="${report#* }" 'BEGIN { print a + b }')"
  done
  printf '| %s | %s | %d MB | %s s |\n' "eight 14,000² JPEGs → JPEG" "vips copy, one at a time" "$(( peak / 1024 ))" "$total"
}

echo "| job | tool | peak RSS | wall |"
echo "|---|---|---|---|"
row "16,384² 16-bit PNG → 1920 px" "zintu run image.resize" "$ZINTU" run image.resize "$BENCH_DIR/deep.png"
row "16,384² 16-bit PNG → 1920 px" "vipsthumbnail -s 1920" vipsthumbnail -s 1920 -o "$OUT/%s.png" "$BENCH_DIR/deep.png"
row "16,384² 16-bit PNG → JPEG" "zintu run image.convert" "$ZINTU" run image.convert "$BENCH_DIR/deep.png"
row "16,384² 16-bit PNG → JPEG" "vips copy" vips copy "$BENCH_DIR/deep.png" "$OUT/deep.jpg[Q=85]"
row "eight 14,000² JPEGs → 1920 px" "zintu run image.resize" "$ZINTU" run image.resize "${PHOTOS[@]}"
row "eight 14,000² JPEGs → 1920 px" "vipsthumbnail -s 1920" vipsthumbnail -s 1920 -o "$OUT/%s.jpg[Q=90]" "${PHOTOS[@]}"
row "eight 14,000² JPEGs → JPEG" "zintu run image.convert" "$ZINTU" run image.convert "${PHOTOS[@]}"
clean
copy_each
clean
