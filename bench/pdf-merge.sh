#!/usr/bin/env bash
# Merging 200 PDFs of 10 pages each (2,000 pages): zintu against qpdf's own command line and
# pdfunite. Prints hyperfine's table; the goal is zintu within 1.2x of qpdf.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
COUNT="${COUNT:-200}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Ten text pages with a drawing each, then COUNT copies that differ in their IDs.
{
  echo '%!PS'
  for i in $(seq 1 10); do
    echo "/Helvetica findfont 24 scalefont setfont 72 700 moveto (Source page $i) show"
    echo "newpath 72 600 moveto 500 100 lineto 3 setlinewidth stroke showpage"
  done
} > "$work/source.ps"
ps2pdf "$work/source.ps" "$work/source.pdf"
mkdir -p "$work/in" "$work/out"
inputs=()
for i in $(seq -w 1 "$COUNT"); do
  qpdf --deterministic-id "$work/source.pdf" "$work/in/doc$i.pdf" 2>/dev/null || cp "$work/source.pdf" "$work/in/doc$i.pdf"
  inputs+=("$work/in/doc$i.pdf")
done

clean="rm -f '$work/in/'*'(merged)'*.pdf '$work/out/'*.pdf"
hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "$clean" \
  -n zintu "$ZINTU run pdf.merge ${inputs[*]}" \
  -n qpdf "qpdf --empty --pages ${inputs[*]} -- $work/out/qpdf.pdf" \
  -n pdfunite "pdfunite ${inputs[*]} $work/out/pdfunite.pdf"

# The results must agree: same page count and text.
$ZINTU run pdf.merge "${inputs[@]}" > /dev/null
merged="$work/in/doc$(printf '%0*d' ${#COUNT} 1) (merged).pdf"
qpdf --empty --pages "${inputs[@]}" -- "$work/out/qpdf.pdf"
echo "pages: zintu $(pdfinfo "$merged" | awk '/^Pages:/{print $2}'), qpdf $(pdfinfo "$work/out/qpdf.pdf" | awk '/^Pages:/{print $2}')"
cmp <(pdftotext "$merged" -) <(pdftotext "$work/out/qpdf.pdf" -) && echo "text: identical"
