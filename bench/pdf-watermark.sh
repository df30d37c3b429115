#!/usr/bin/env bash
# Watermarking a 500-page PDF: zintu (draws the stamp and places it on every page) against
# `qpdf --overlay` of a stamp page prepared beforehand. Checks that both outputs carry the text on
# every page and pass `qpdf --check`.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
PAGES="${PAGES:-500}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# A text document of PAGES Letter pages, each with a few lines of its own, and one blank page of
# the same size that becomes the prepared stamp.
PYTHONPATH="$ROOT/bench" python3 - "$work" "$PAGES" <<'PY'
from pdfwrite import write_pdf
import sys
folder, pages = sys.argv[1], int(sys.argv[2])
def write(path, contents):
    objects = []
    def add(body):
        objects.append(body)
        return len(objects)
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    pages_id = len(objects) + 1 + 2 * len(contents)
    kids = []
    for text in contents:
        content = add(b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                        b"/Resources << /Font << /F %d 0 R >> >> >>" % (pages_id, content, font)))
    add(b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % len(kids))
    catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
    write_pdf(path, objects, root=catalog, header=b"%PDF-1.5\n")
lines = lambda i: b"BT /F 11 Tf 72 720 Td 14 TL " + b" ".join(
    b"(Page %d, line %d of the document body text.) '" % (i, n) for n in range(40)) + b" ET"
write(folder + "/doc.pdf", [lines(i + 1) for i in range(pages)])
write(folder + "/blank.pdf", [b""])
PY
"$ZINTU" run pdf.watermark "$work/blank.pdf" >/dev/null
mv "$work/blank (watermarked).pdf" "$work/stamp.pdf"

clean="rm -f '$work/doc (watermarked)'*.pdf '$work/qpdf.pdf'"
hyperfine --runs "${RUNS:-5}" --warmup 1 --prepare "$clean" \
  -n zintu "$ZINTU run pdf.watermark '$work/doc.pdf'" \
  -n qpdf-overlay "qpdf '$work/doc.pdf' --overlay '$work/stamp.pdf' --repeat=1 -- '$work/qpdf.pdf'"

"$ZINTU" run pdf.watermark "$work/doc.pdf" >/dev/null
qpdf "$work/doc.pdf" --overlay "$work/stamp.pdf" --repeat=1 -- "$work/qpdf.pdf"
for out in "$work/doc (watermarked).pdf" "$work/qpdf.pdf"; do
  qpdf --check "$out" >/dev/null
  stamped=$(pdftotext "$out" - | grep -c CONFIDENTIAL || true)
  echo "$(basename "$out"): qpdf --check ok, CONFIDENTIAL on $stamped of $PAGES pages, $(du -h "$out" | cut -f1)"
done
