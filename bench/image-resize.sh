#!/usr/bin/env bash
# Resizes COUNT (200) photo-like JPEGs of 4000 × 3000 (12 megapixels, camera EXIF) to a 1920 px
# long side with `zintu run image.resize`, against vipsthumbnail run on every core one file per
# process (`xargs -P$(nproc) -n1 vipsthumbnail --size 1920`), at quality 90 like zintu and with
# its own defaults (quality 75), and against one vipsthumbnail process for all files. Prints
# hyperfine's table (mean, user and system time, and the ratios) and each command's peak memory
# (GNU time: the largest single process, so for xargs one of the $(nproc) that run at once).
# The fixtures are made once under $BENCH_DIR.
#   bench/image-resize.sh              # after a build: build/zintu
#   CPUS=0,1 bench/image-resize.sh     # every command pinned to two cores (taskset)
#   COUNT=20 RUNS=2 bench/image-resize.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
COUNT="${COUNT:-200}"
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zintu-bench-resize}"
IN="$BENCH_DIR/photos-$COUNT"
OUT="$BENCH_DIR/out"

for t in hyperfine vipsthumbnail convert exiv2 taskset /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing: $t (scripts/setup-deps installs it)" >&2; exit 1; }
done

PIN=""
if [ -n "${CPUS:-}" ]; then PIN="taskset -c $CPUS"; fi
JOBS="$($PIN nproc)"

if [ ! -f "$IN/.done" ]; then
  mkdir -p "$IN"
  # Smooth colour clouds under a gradient, grain, and hard edges: what a photo gives the decoder,
  # the Lanczos filter and the encoder. Quality 92, 4:2:0, with a camera's EXIF and GPS.
  convert -size 4000x3000 -seed 7 plasma:fractal -blur 0x2 \
    \( -size 4000x3000 gradient:'#203050'-'#e0c080' \) -compose blend -define compose:args=50 -composite \
    -attenuate 0.4 +noise Gaussian -fill none -stroke '#101010' -strokewidth 6 \
    -draw "line 100,200 3900,2800" -draw "rectangle 600,500 1800,1400" -draw "circle 2800,1000 3300,1400" \
    -sampling-factor 2x2 -quality 92 "$BENCH_DIR/seed.jpg"
  exiv2 -M "set Exif.Image.Make Zintu Camera" -M "set Exif.Image.Model Z1" -M "set Exif.Image.Orientation 1" \
    -M "set Exif.Photo.DateTimeOriginal 2024:05:01 10:00:00" -M "set Exif.GPSInfo.GPSLatitudeRef N" \
    -M "set Exif.GPSInfo.GPSLatitude 47/1 30/1 0/1" "$BENCH_DIR/seed.jpg"
  for i in $(seq -w 1 "$COUNT"); do cp "$BENCH_DIR/seed.jpg" "$IN/photo-$i.jpg"; done
  touch "$IN/.done"
fi

clean="rm -rf '$OUT' '$IN'/*'(resized'* '$IN'/tn_*; mkdir -p '$OUT'"
zintu="$PIN '$ZINTU' run image.resize '$IN'/*.jpg > /dev/null"
xargs90="ls '$IN'/*.jpg | $PIN xargs -P$JOBS -n1 vipsthumbnail --size 1920 -o '$OUT/%s.jpg[Q=90]'"
xargsDefault="ls '$IN'/*.jpg | $PIN xargs -P$JOBS -n1 vipsthumbnail --size 1920"
single="$PIN vipsthumbnail --size 1920 -o '$OUT/%s.jpg[Q=90]' '$IN'/*.jpg"

echo "== $COUNT JPEGs of 12 megapixels to a 1920 px long side, $JOBS cores${CPUS:+ ($CPUS)}"
hyperfine --warmup 1 --runs "${RUNS:-3}" --prepare "$clean" \
  -n zintu "$zintu" \
  -n "xargs -P$JOBS vipsthumbnail, Q 90" "$xargs90" \
  -n "xargs -P$JOBS vipsthumbnail, defaults" "$xargsDefault" \
  -n "vipsthumbnail, one process" "$single"

echo "== peak memory (maximum resident set size, largest single process)"
peak() {
  local name="$1" command="$2"
  sh -c "$clean"
  /usr/bin/time -v sh -c "$command" 2> "$BENCH_DIR/time.txt" > /dev/null
  printf '%-40s %8s kB\n' "$name" "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$BENCH_DIR/time.txt")"
}
peak zintu "$zintu"
peak "xargs -P$JOBS vipsthumbnail, Q 90" "$xargs90"
peak "xargs -P$JOBS vipsthumbnail, defaults" "$xargsDefault"
peak "vipsthumbnail, one process" "$single"
sh -c "$clean"
