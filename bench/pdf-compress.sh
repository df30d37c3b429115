#!/usr/bin/env bash
# Compressing a scanned PDF of about 100 MB: zintu against Ghostscript's /ebook preset.
# Reports time (hyperfine), peak memory, output sizes and whether the extracted text stayed the same.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
PAGES="${PAGES:-60}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A4 pages scanned at 300 ppi: paper-like noise, a different stretch of it on every page (so
# that no tool can share one image between pages), stored as JPEGs.
vips gaussnoise "$work/noise.v" 2480 $((3508 + 8 * PAGES)) --mean 200 --sigma 40
vips gaussblur "$work/noise.v" "$work/blur.v" 1.2
vips colourspace "$work/blur.v" "$work/paper.v" srgb
for i in $(seq 1 "$PAGES"); do
  vips crop "$work/paper.v" "$work/scan$i.jpg[Q=95]" 0 $((8 * i)) 2480 3508
done

# The scanned document: every page its own copy of the scan, drawn over the whole A4 page, with a
# line of real text on top so that text extraction can be compared.
PYTHONPATH="$ROOT/bench" python3 - "$work" "$work/scanned.pdf" "$PAGES" <<'PY'
from pdfwrite import write_pdf
import sys
folder, out, pages = sys.argv[1], sys.argv[2], int(sys.argv[3])
objects = []
def add(body):
    objects.append(body)
    return len(objects)
font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
kids = []
pages_id = len(objects) + 1 + 3 * pages
for i in range(pages):
    jpeg = open("%s/scan%d.jpg" % (folder, i + 1), 'rb').read()
    image = add(b"<< /Type /XObject /Subtype /Image /Width 2480 /Height 3508 /ColorSpace /DeviceRGB "
                b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg) + jpeg + b"\nendstream")
    text = b"q 595.2 0 0 841.8 0 0 cm /Im Do Q BT /F 12 Tf 50 50 Td (Scanned page %d) Tj ET" % (i + 1)
    content = add(b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream")
    kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595.2 841.8] /Contents %d 0 R "
                    b"/Resources << /XObject << /Im %d 0 R >> /Font << /F %d 0 R >> >> >>" % (pages_id, content, image, font)))
add(b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % pages)
catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
write_pdf(out, objects, root=catalog, header=b"%PDF-1.5\n")
PY
echo "input: $(du -h "$work/scanned.pdf" | cut -f1)"

clean="rm -f '$work/scanned (compressed)'*.pdf '$work/gs.pdf'"
hyperfine --runs "${RUNS:-3}" --prepare "$clean" \
  -n zintu "$ZINTU run pdf.compress '$work/scanned.pdf'" \
  -n gs-ebook "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile='$work/gs.pdf' '$work/scanned.pdf'"

# Peak resident memory of one run each (/usr/bin/time -v), which also leaves the outputs compared below.
peak() {
  local name="$1"
  shift
  /usr/bin/time -v -o "$work/time" "$@" > /dev/null
  printf '%-6s peak %4d MB  %s s\n' "$name" $(($(awk '/Maximum resident/{print $NF}' "$work/time") / 1024)) \
    "$(awk -F': ' '/Elapsed/{print $2}' "$work/time")"
}
eval "$clean"
peak zintu $ZINTU run pdf.compress "$work/scanned.pdf"
peak gs gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile="$work/gs.pdf" "$work/scanned.pdf"
ours="$work/scanned (compressed).pdf"
echo "sizes: input $(stat -c %s "$work/scanned.pdf"), zintu $(stat -c %s "$ours"), gs $(stat -c %s "$work/gs.pdf")"
cmp -s <(pdftotext "$work/scanned.pdf" -) <(pdftotext "$ours" -) && echo "zintu text: identical" || echo "zintu text: DIFFERENT"
cmp -s <(pdftotext "$work/scanned.pdf" -) <(pdftotext "$work/gs.pdf" -) && echo "gs text: identical" || echo "gs text: different"
pdfimages -list "$ours" | sed -n '3p'
