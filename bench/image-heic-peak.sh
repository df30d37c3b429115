#!/usr/bin/env bash
# Peak memory (GNU time's %M) and wall time of image operations on one 8000 × 8000 HEIC (about
# 40 KB: a flat picture, 192 MB of pixels), each run capped at 3 GB of address space and 120 s.
# Prints Markdown rows: operation, exit status, peak RSS, wall time. The HEIC is written once by
# libvips's HEIF saver (x265), which takes minutes for a picture this size.
#   bench/image-heic-peak.sh                      # build/zintu
#   ZINTU=<another build's zintu> bench/image-heic-peak.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zintu-bench-heic}"
OPERATIONS=(${OPERATIONS:-image.favicon image.appicon image.resize image.convert image.border
  image.rotate-flip image.palette image.qr-read image.compress image.strip-metadata image.color-adjust})

for t in vips /usr/bin/time prlimit timeout; do
  command -v "$t" >/dev/null || { echo "missing: $t (scripts/setup-deps installs it)" >&2; exit 1; }
done
mkdir -p "$BENCH_DIR"
if [ ! -f "$BENCH_DIR/big.heic" ]; then
  vips black "$BENCH_DIR/black.v" 8000 8000 --bands 3
  vips heifsave "$BENCH_DIR/black.v" "$BENCH_DIR/big.tmp.heic" --compression hevc
  rm -f "$BENCH_DIR/black.v"
  mv "$BENCH_DIR/big.tmp.heic" "$BENCH_DIR/big.heic"
fi

echo "| operation | exit | peak RSS | wall |"
echo "|---|---|---|---|"
for op in "${OPERATIONS[@]}"; do
  out="$BENCH_DIR/out"
  rm -rf "$out" && mkdir -p "$out" && cp "$BENCH_DIR/big.heic" "$out/big.heic"
  status=0
  /usr/bin/time -o "$BENCH_DIR/time.txt" -f '%M %e' \
    prlimit --as=3221225472 timeout 120 "$ZINTU" run "$op" "$out/big.heic" > /dev/null 2> "$BENCH_DIR/err.txt" || status=$?
  report="$(tail -1 "$BENCH_DIR/time.txt")"
  printf '| %s | %s | %d MB | %s s |\n' "$op" "$status" "$(( ${report% *} / 1024 ))" "${report#* }"
done
rm -rf "$BENCH_DIR/out"
