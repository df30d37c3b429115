#!/usr/bin/env bash
# Searchable PDFs: zintu run pdf.searchable on PDFs of PAGES and 4 × PAGES scanned Letter pages
# (one 1700 × 2200 gray JPEG each, 200 dpi, 40 lines of text), against tesseract reading the same
# page images one process per page, all cores at once (xargs -P$(nproc)), each writing a text-only
# PDF (-c textonly_pdf=1) with OMP_THREAD_LIMIT=1 as parallel runs want it. Prints hyperfine's
# tables and peak memory (/usr/bin/time) for both sizes, checks the output with qpdf --check and
# counts the pages on which pdftotext finds a word of every line's kind.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
PAGES="${PAGES:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Counted before OMP_THREAD_LIMIT is set: nproc honours it.
cores="$(nproc)"
export OMP_THREAD_LIMIT=1

source "$ROOT/bench/report-page.sh"
scanned_report_page "$work/page.jpg"

# One JPEG image page per scan, 1700 × 2200 pixels shown at 200 dpi (612 × 792 pt).
make_pdf() {
  PYTHONPATH="$ROOT/bench" python3 - "$work/page.jpg" "$1" "$2" <<'PY'
from pdfwrite import write_pdf
import sys
jpeg = open(sys.argv[1], 'rb').read()
count, out = int(sys.argv[2]), sys.argv[3]
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
kids = []
for i in range(count):
    page, content, image = len(objects) + 1, len(objects) + 2, len(objects) + 3
    kids.append(b"%d 0 R" % page)
    draw = b"q 612 0 0 792 0 0 cm /Im0 Do Q"
    objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                b"/Resources << /XObject << /Im0 %d 0 R >> >> >>" % (content, image),
                b"<< /Length %d >>\nstream\n" % len(draw) + draw + b"\nendstream",
                b"<< /Type /XObject /Subtype /Image /Width 1700 /Height 2200 /ColorSpace /DeviceGray "
                b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg) + jpeg +
                b"\nendstream"]
objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % count
write_pdf(out, objects)
PY
}

for count in "$PAGES" $((PAGES * 4)); do
  dir="$work/$count"
  mkdir -p "$dir/pages" "$dir/tess"
  make_pdf "$count" "$dir/scan.pdf"
  for i in $(seq 1 "$count"); do cp "$work/page.jpg" "$dir/pages/p$i.jpg"; done
  echo "input: $count pages, $(stat -c %s "$dir/scan.pdf") bytes"
  clean="rm -f '$dir/scan (searchable)'*.pdf '$dir/tess/'*"
  zintu="$ZINTU run pdf.searchable '$dir/scan.pdf'"
  tess="ls '$dir/pages' | xargs -P$cores -I{} tesseract '$dir/pages/{}' '$dir/tess/{}' -l eng -c textonly_pdf=1 quiet pdf"
  hyperfine --runs "${RUNS:-3}" --prepare "$clean" -n "zintu searchable, $count pages" "$zintu" \
    -n "tesseract per page, textonly_pdf, $count pages" "$tess"
  for run in tess zintu; do
    eval "$clean"
    /usr/bin/time -f "%M %e" -o "$work/time" bash -c "${!run}" > /dev/null
    read -r kb seconds < "$work/time"
    printf '%-8s %4d pages  peak %4d MB (largest process)  %6.2f s\n' "$run" "$count" $((kb / 1024)) "$seconds"
  done
  out="$dir/scan (searchable).pdf"
  qpdf --check "$out" > /dev/null
  found=0
  for i in $(seq 1 "$count"); do
    if pdftotext -f "$i" -l "$i" "$out" - | grep -q "quarterly report"; then found=$((found + 1)); fi
  done
  echo "pages whose text layer reads \"quarterly report\": $found of $count; output $(stat -c %s "$out") bytes"
done
