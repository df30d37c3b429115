#!/usr/bin/env bash
# Peak memory of compressing a small PDF whose images inflate to about 1 GiB: zintu against
# Ghostscript's /ebook preset. Prints peak resident size (/usr/bin/time %M), time and output size
# for each; the goal is zintu under 1 GB for any input under 10 MB.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
IMAGES="${IMAGES:-8}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# IMAGES pages, each drawing its own 8192 × 5461 RGB image (128 MiB of samples) over the whole
# A4 page. The samples are flat, so each image deflates to about 130 KB: 8 images make a 1 MB
# file that inflates to 1 GiB.
PYTHONPATH="$ROOT/bench" python3 - "$work/inflating.pdf" "$IMAGES" <<'PY'
from pdfwrite import write_pdf
import sys, zlib
out, count = sys.argv[1], int(sys.argv[2])
width, height = 8192, 5461
deflate = zlib.compressobj(9)
row = bytes(width * 3)
image = b"".join(deflate.compress(row) for _ in range(height)) + deflate.flush()
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
kids = []
for _ in range(count):
    page = len(objects) + 1
    kids.append(b"%d 0 R" % page)
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                   b"/Resources << /XObject << /Im %d 0 R >> >> /Contents %d 0 R >>" % (page + 2, page + 1))
    content = b"q 595 0 0 842 0 0 cm /Im Do Q"
    objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
    objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                   b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (width, height, len(image))
                   + image + b"\nendstream")
objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % count
write_pdf(out, objects, header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
PY
echo "input: $(stat -c %s "$work/inflating.pdf") bytes, $IMAGES images of 8192 × 5461 RGB"

measure() {
  local name="$1" output="$2"
  shift 2
  /usr/bin/time -f "%M %e" -o "$work/time" "$@" > /dev/null
  read -r kb seconds < "$work/time"
  printf '%-8s peak %5d MB  %6.2f s  output %d bytes\n' "$name" $((kb / 1024)) "$seconds" "$(stat -c %s "$output")"
}
measure zintu "$work/inflating (compressed).pdf" "$ZINTU" run pdf.compress "$work/inflating.pdf"
measure gs "$work/gs.pdf" gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
  -sOutputFile="$work/gs.pdf" "$work/inflating.pdf"
