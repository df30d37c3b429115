#!/usr/bin/env bash
# Smart redact of a 50-page scan against what the same work takes with the standard tools:
# pdftoppm drawing the pages at 144 dpi (two pixels a point), tesseract reading each page, and
# img2pdf putting the pictures together. The goal: the peak memory the same for 5 pages as for
# 50, since every page is drawn, read and painted over on its own and waits compressed in a spill
# file. Set PAGES to change the length (default 50).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
PAGES="${PAGES:-50}"
work="$(mktemp -d)"
export QT_QPA_PLATFORM=offscreen
trap 'rm -rf "$work"' EXIT

# Letter pages of text in a base-14 font, each with one e-mail address, then scanned: drawn at
# 150 dpi and put back together as pictures without a text layer.
make_scan() {
  local count="$1" out="$2"
  PYTHONPATH="$ROOT/bench" python3 - "$work/text.pdf" "$count" <<'PY'
from pdfwrite import write_pages_pdf
import sys

def pages(count):
    for n in range(count):
        lines = b"".join(b"BT /F1 12 Tf 50 %d Td (Page %d line %d: the quick brown fox jumps over the lazy dog) Tj ET\n"
                         % (760 - 18 * i, n + 1, i) for i in range(30))
        yield lines + b"BT /F1 12 Tf 50 200 Td (Write to person%d@example.com about it.) Tj ET\n" % n

write_pages_pdf(sys.argv[1], pages(int(sys.argv[2])))
PY
  mkdir -p "$work/scan"
  pdftoppm -r 150 -gray -png "$work/text.pdf" "$work/scan/p"
  img2pdf "$work/scan"/p-*.png -o "$out"
  rm -rf "$work/scan"
}

measure() {
  local name="$1"
  shift
  /usr/bin/time -f "%M %e" -o "$work/time" "$@" > /dev/null
  read -r kb seconds < "$work/time"
  printf '%-36s peak %5d MB  %7.2f s\n' "$name" $((kb / 1024)) "$seconds"
}

make_scan 5 "$work/short.pdf"
make_scan "$PAGES" "$work/long.pdf"
measure "zintu, 5 pages" "$ZINTU" run ai.smart-redact "$work/short.pdf"
measure "zintu, $PAGES pages" "$ZINTU" run ai.smart-redact "$work/long.pdf"

standard() {
  mkdir -p "$work/ppm"
  pdftoppm -r 144 -png "$work/long.pdf" "$work/ppm/p"
  for page in "$work/ppm"/p-*.png; do tesseract "$page" "${page%.png}" > /dev/null 2>&1; done
  img2pdf "$work/ppm"/p-*.png -o "$work/standard.pdf"
}
export -f standard
export work
measure "pdftoppm -r 144 + tesseract + img2pdf" bash -c standard
