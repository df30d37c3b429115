#!/usr/bin/env bash
# The window's image preview against vipsthumbnail on a 6000 x 4000 JPEG: time to the first
# picture (hyperfine) and peak memory (GNU time). Needs a build with -DZINTU_BUILD_BENCH=ON.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BENCH="$ROOT/build/bench/window/zintu_preview_bench"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
vips gaussnoise "$WORK/noise.v" 6000 4000
vips colourspace "$WORK/noise.v" "$WORK/big.jpg[Q=85]" srgb
hyperfine --warmup 2 \
  "vipsthumbnail -s 1600 '$WORK/big.jpg' -o '$WORK/thumb.jpg'" \
  "'$BENCH' '$WORK/big.jpg'"
for cmd in "vipsthumbnail -s 1600 $WORK/big.jpg -o $WORK/thumb.jpg" "$BENCH $WORK/big.jpg"; do
  /usr/bin/time -f "peak %M kB: $cmd" $cmd > /dev/null
done
