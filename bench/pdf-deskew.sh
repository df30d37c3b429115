#!/usr/bin/env bash
# Straightening photographed pages: zintu run pdf.deskew at its default 200 dpi on PDFs of PAGES
# and 4 × PAGES photographed Letter sheets (one 1400 × 1500 JPEG each, the sheet tilted on a dark
# table), against pdftoppm -r 200 rendering the same pages to PPM, the part of the work that is
# only rendering. Prints hyperfine's tables and peak memory (/usr/bin/time) for both sizes, and
# checks that every page came out as an image page of the sheet's proportions.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
PAGES="${PAGES:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$ROOT/bench/report-page.sh"
report_page "$work/sheet.png" 850 1100 22 80 120 38 25 "the quarterly report, with figures and remarks"
convert "$work/sheet.png" -background 'rgb(60,62,66)' -virtual-pixel background -extent 1400x1500-275-200 \
  -distort Perspective '275,200 365,45  1125,200 1245,307  1125,1300 889,1147  275,1300 209,1150' \
  -type TrueColor -quality 90 "$work/photo.jpg"

# One JPEG image page per sheet, 1400 × 1500 pixels shown at 150 dpi (672 × 720 pt).
make_pdf() {
  PYTHONPATH="$ROOT/bench" python3 - "$work/photo.jpg" "$1" "$2" <<'PY'
from pdfwrite import write_pdf
import sys
jpeg = open(sys.argv[1], 'rb').read()
count, out = int(sys.argv[2]), sys.argv[3]
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
kids = []
for i in range(count):
    page, content, image = len(objects) + 1, len(objects) + 2, len(objects) + 3
    kids.append(b"%d 0 R" % page)
    draw = b"q 672 0 0 720 0 0 cm /Im0 Do Q"
    objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 672 720] /Contents %d 0 R "
                b"/Resources << /XObject << /Im0 %d 0 R >> >> >>" % (content, image),
                b"<< /Length %d >>\nstream\n" % len(draw) + draw + b"\nendstream",
                b"<< /Type /XObject /Subtype /Image /Width 1400 /Height 1500 /ColorSpace /DeviceRGB "
                b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg) + jpeg +
                b"\nendstream"]
objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % count
write_pdf(out, objects)
PY
}

for count in "$PAGES" $((PAGES * 4)); do
  dir="$work/$count"
  mkdir -p "$dir/ppm"
  make_pdf "$count" "$dir/scan.pdf"
  echo "input: $count pages, $(stat -c %s "$dir/scan.pdf") bytes"
  clean="rm -f '$dir/scan (deskewed)'*.pdf '$dir/ppm/'*"
  zintu="$ZINTU run pdf.deskew '$dir/scan.pdf'"
  render="pdftoppm -r 200 '$dir/scan.pdf' '$dir/ppm/p'"
  hyperfine --runs "${RUNS:-3}" --prepare "$clean" -n "zintu deskew, $count pages" "$zintu" \
    -n "pdftoppm -r 200, $count pages" "$render"
  for run in render zintu; do
    eval "$clean"
    /usr/bin/time -f "%M %e" -o "$work/time" bash -c "${!run}" > /dev/null
    read -r kb seconds < "$work/time"
    printf '%-8s %4d pages  peak %4d MB  %6.2f s\n' "$run" "$count" $((kb / 1024)) "$seconds"
  done
  out="$dir/scan (deskewed).pdf"
  qpdf --check "$out" > /dev/null
  images=$(pdfimages -list "$out" | tail -n +3 | awk '$4 / $5 > 0.76 && $4 / $5 < 0.79' | wc -l)
  echo "straightened pages of the sheet's proportions: $images of $count; output $(stat -c %s "$out") bytes"
done
