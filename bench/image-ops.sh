#!/usr/bin/env bash
# The image operations that do their own pixel work, against the standard tools for the same job:
#   compress: `zintu run image.compress` on COUNT (200) photo-like JPEGs against
#             `vips jpegsave … Q=60 optimize_coding` run `xargs -P$(nproc)`; time and total size
#   colour:   `zintu run image.color-adjust` (its defaults: the full chain and an 8-bit re-encode)
#             on the same JPEGs against ImageMagick's `convert -modulate 100,100 -quality 90`
#             run `xargs -P$(nproc)`
#   to PDF:   `zintu run image.to-pdf` on PDF_COUNT (100) JPEGs against `img2pdf`; time and size
#   RAW:      `zintu run image.raw-convert` on RAW_COUNT (20) generated 24-megapixel DNGs against
#             `dcraw_emu -w -o 1` run `xargs -P$(nproc)`
#   bench/image-ops.sh      # after any build has made build/zintu
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
COUNT="${COUNT:-200}"
PDF_COUNT="${PDF_COUNT:-100}"
RAW_COUNT="${RAW_COUNT:-20}"
RUNS="${RUNS:-3}"
BENCH_DIR="${BENCH_DIR:-${TMPDIR:-/tmp}/zintu-bench-image-ops}"
P="$(nproc)"

for t in vips convert img2pdf dcraw_emu exiftool hyperfine; do
  command -v "$t" >/dev/null || { echo "missing: $t (scripts/setup-deps installs it)" >&2; exit 1; }
done

mkdir -p "$BENCH_DIR/photos" "$BENCH_DIR/raw"
if [ ! -f "$BENCH_DIR/.done-$COUNT-$RAW_COUNT" ]; then
  # Photo-like 12-megapixel JPEGs at quality 95: light, hard edges and grain.
  vips gaussnoise "$BENCH_DIR/n.v" 4000 3000 --sigma 12 --mean 0
  vips xyz "$BENCH_DIR/xy.v" 4000 3000
  vips extract_band "$BENCH_DIR/xy.v" "$BENCH_DIR/x.v" 0
  vips linear "$BENCH_DIR/x.v" "$BENCH_DIR/light.v" 0.05 30
  vips add "$BENCH_DIR/light.v" "$BENCH_DIR/n.v" "$BENCH_DIR/g.v"
  vips bandjoin "$BENCH_DIR/g.v $BENCH_DIR/light.v $BENCH_DIR/g.v" "$BENCH_DIR/rgb.v"
  vips cast "$BENCH_DIR/rgb.v" "$BENCH_DIR/photos/photo-0001.jpg[Q=95]" uchar
  for i in $(seq 2 "$COUNT"); do cp "$BENCH_DIR/photos/photo-0001.jpg" "$BENCH_DIR/photos/photo-$(printf %04d "$i").jpg"; done
  # 24-megapixel Bayer DNGs.
  vips gaussnoise "$BENCH_DIR/bayer.v" 6000 4000 --mean 2000 --sigma 400
  vips cast "$BENCH_DIR/bayer.v" "$BENCH_DIR/bayer.tif" ushort
  mv "$BENCH_DIR/bayer.tif" "$BENCH_DIR/raw/IMG_0001.dng"
  exiftool -q -overwrite_original -DNGVersion=1.4.0.0 -UniqueCameraModel=Bench "-ColorMatrix1=1 0 0 0 1 0 0 0 1" \
    "-IFD0:CalibrationIlluminant1#=21" "-AsShotNeutral=0.5 1 0.6" "-IFD0:PhotometricInterpretation#=32803" \
    "-IFD0:CFARepeatPatternDim=2 2" "-IFD0:CFAPattern2=0 1 1 2" -Make=Bench -Model=B1 "$BENCH_DIR/raw/IMG_0001.dng"
  for i in $(seq 2 "$RAW_COUNT"); do cp "$BENCH_DIR/raw/IMG_0001.dng" "$BENCH_DIR/raw/IMG_$(printf %04d "$i").dng"; done
  rm -f "$BENCH_DIR"/*.v
  touch "$BENCH_DIR/.done-$COUNT-$RAW_COUNT"
fi

# zintu writes its outputs next to the inputs, named "<name> (<suffix>).<ext>"; the other tools
# write into $OUT. Both are cleared before every run.
OUT="$BENCH_DIR/out"
CLEAN="rm -rf '$OUT' && mkdir -p '$OUT' && rm -f '$BENCH_DIR'/photos/*'('* '$BENCH_DIR'/raw/*'('* '$BENCH_DIR'/raw/*.ppm"
clean() { sh -c "$CLEAN"; }
photos() { ls "$BENCH_DIR"/photos/photo-*.jpg | grep -v '(' ; }
export OUT

echo "== compress $COUNT JPEGs (quality 60)"
hyperfine --runs "$RUNS" --show-output --prepare "$CLEAN" \
  -n zintu "ls '$BENCH_DIR'/photos/photo-*.jpg | xargs '$ZINTU' run image.compress > /dev/null" \
  -n "vips jpegsave" "ls '$BENCH_DIR'/photos/photo-*.jpg | xargs -P$P -I{} sh -c 'vips jpegsave \"\$1\" \"\$OUT/\$(basename \"\$1\")\" --Q 60 --optimize-coding' _ {}"
clean
photos | xargs "$ZINTU" run image.compress > /dev/null
echo "zintu total: $(cat "$BENCH_DIR"/photos/*'(compressed)'* | wc -c) bytes"
photos | xargs -P"$P" -I{} sh -c 'vips jpegsave "$1" "$OUT/$(basename "$1")" --Q 60 --optimize-coding' _ {}
echo "vips  total: $(cat "$OUT"/*.jpg | wc -c) bytes"

echo "== colour adjust $COUNT JPEGs"
hyperfine --runs "$RUNS" --show-output --prepare "$CLEAN" \
  -n zintu "ls '$BENCH_DIR'/photos/photo-*.jpg | xargs '$ZINTU' run image.color-adjust > /dev/null" \
  -n "convert -modulate" "ls '$BENCH_DIR'/photos/photo-*.jpg | xargs -P$P -I{} sh -c 'convert \"\$1\" -modulate 100,100 -quality 90 \"\$OUT/\$(basename \"\$1\")\"' _ {}"

echo "== images to PDF: $PDF_COUNT JPEGs"
LIST=$(photos | head -n "$PDF_COUNT" | tr '\n' ' ')
hyperfine --runs "$RUNS" --show-output --prepare "$CLEAN" \
  -n zintu "'$ZINTU' run image.to-pdf $LIST > /dev/null" \
  -n img2pdf "img2pdf -o '$OUT/img2pdf.pdf' $LIST"
clean
"$ZINTU" run image.to-pdf $LIST > /dev/null
img2pdf -o "$OUT/img2pdf.pdf" $LIST
echo "zintu:   $(cat "$BENCH_DIR"/photos/*'(pdf)'* | wc -c) bytes"
echo "img2pdf: $(wc -c < "$OUT/img2pdf.pdf") bytes"

echo "== RAW develop: $RAW_COUNT DNGs"
hyperfine --runs "$RUNS" --show-output --prepare "$CLEAN" \
  -n zintu "ls '$BENCH_DIR'/raw/*.dng | xargs '$ZINTU' run image.raw-convert > /dev/null" \
  -n dcraw_emu "ls '$BENCH_DIR'/raw/*.dng | xargs -P$P -n1 dcraw_emu -w -o 1"
clean
