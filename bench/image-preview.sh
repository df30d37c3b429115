#!/usr/bin/env bash
# The live preview's thumbnail (1600 px) of a 6000 × 4000 JPEG against vipsthumbnail -s 1600.
# Builds the helper into build/ with -DZINTU_BUILD_BENCH=ON.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD:-$ROOT/build}"
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zintu-bench-preview}"
mkdir -p "$BENCH_DIR"
cmake -S "$ROOT" -B "$BUILD" -DZINTU_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" --target zintu-bench-preview >/dev/null
if [ ! -f "$BENCH_DIR/photo.jpg" ]; then
  vips gaussnoise "$BENCH_DIR/noise.v" 6000 4000 --sigma 40 --mean 128
  vips bandjoin "$BENCH_DIR/noise.v $BENCH_DIR/noise.v $BENCH_DIR/noise.v" "$BENCH_DIR/rgb.v"
  vips cast "$BENCH_DIR/rgb.v" "$BENCH_DIR/photo.jpg[Q=90]" uchar
  rm -f "$BENCH_DIR"/*.v
fi
hyperfine --warmup 2 --runs "${RUNS:-10}" \
  -n zintu-preview "'$BUILD/zintu-bench-preview' '$BENCH_DIR/photo.jpg' 1600" \
  -n vipsthumbnail "vipsthumbnail -s 1600 -o '$BENCH_DIR/thumb.jpg' '$BENCH_DIR/photo.jpg'"
