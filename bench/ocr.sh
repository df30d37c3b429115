#!/usr/bin/env bash
# OCR of PAGES (20) scanned Letter pages (1700 × 2200 gray JPEGs, 200 dpi, 40 lines of text):
# `zintu run image.ocr` on them all at once, against `tesseract` one process a page on every core
# (xargs -P$(nproc)), both with OMP_THREAD_LIMIT=1 as parallel runs want it. Time, peak memory and
# how many of the lines were read. The goal is 1.2 times tesseract's time. Then the structured
# reading of the same pages (`zintu run image.document-ocr`, Markdown with headings, lists and ruled
# tables) against the same tesseract runs; its goal is also 1.2 times.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
PAGES="${PAGES:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Counted before OMP_THREAD_LIMIT is set: nproc honours it.
cores="$(nproc)"
export QT_QPA_PLATFORM=offscreen OMP_THREAD_LIMIT=1

source "$ROOT/bench/report-page.sh"
scanned_report_page "$work/page.jpg"
mkdir -p "$work/pages" "$work/tess"
for i in $(seq 1 "$PAGES"); do cp "$work/page.jpg" "$work/pages/p$i.jpg"; done

clean="rm -f '$work/pages/'*.txt '$work/pages/'*.md '$work/tess/'*"
zintu="'$ZINTU' run image.ocr '$work/pages/'*.jpg"
structured="'$ZINTU' run image.document-ocr '$work/pages/'*.jpg"
tess="ls '$work/pages' | grep 'jpg\$' | xargs -P$cores -I{} tesseract '$work/pages/{}' '$work/tess/{}' -l eng quiet"
hyperfine -w 1 -r "${RUNS:-3}" --prepare "$clean" -n "zintu image.ocr, $PAGES pages" "$zintu" \
  -n "tesseract a process a page, $PAGES pages" "$tess"
hyperfine -w 1 -r "${RUNS:-3}" --prepare "$clean" -n "zintu image.document-ocr, $PAGES pages" "$structured" \
  -n "tesseract a process a page, $PAGES pages" "$tess"
for run in zintu structured tess; do
  eval "$clean"
  /usr/bin/time -f "  peak RSS %M KB (largest process): $run" bash -c "${!run}" > /dev/null
  echo "  lines read: $(find "$work/pages" "$work/tess" \( -name "*.txt" -o -name "*.md" \) -exec cat {} + | grep -o remarks | wc -l) of $((PAGES * 40))"
done
