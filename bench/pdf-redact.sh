#!/usr/bin/env bash
# Redacting 20 pages of a 200-page PDF against what the same work takes with the standard tools:
# pdftoppm drawing those pages at 300 dpi plus qpdf copying the document's pages into a new one.
# The goal: within 1.3 times their time, and the same peak memory for 2 pages as for 20, since
# the pictures wait compressed in a spill file, never in memory. Needs a build configured with
# -DZINTU_BUILD_BENCH=ON (zintu-bench-redact).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BENCH="${BENCH:-$ROOT/build/zintu-bench-redact}"
work="$(mktemp -d)"
export QT_QPA_PLATFORM=offscreen
trap 'rm -rf "$work"' EXIT

# 200 Letter pages of text in a base-14 font.
PYTHONPATH="$ROOT/bench" python3 -c 'import sys; from pdfwrite import write_text_pdf; write_text_pdf(sys.argv[1], 200)' "$work/long.pdf"

measure() {
  local name="$1"
  shift
  /usr/bin/time -f "%M %e" -o "$work/time" "$@" > /dev/null
  read -r kb seconds < "$work/time"
  printf '%-28s peak %5d MB  %6.2f s\n' "$name" $((kb / 1024)) "$seconds"
}
twenty="$(seq 10 10 200 | tr '\n' ' ')"
mkdir -p "$work/out"
measure "zintu, 2 pages" "$BENCH" "$work/long.pdf" "$work/out" 10 20
measure "zintu, 20 pages" "$BENCH" "$work/long.pdf" "$work/out" $twenty
start=$(date +%s.%N)
for page in $twenty; do pdftoppm -r 300 -f "$page" -l "$page" "$work/long.pdf" "$work/ppm"; done
qpdf --empty --pages "$work/long.pdf" -- "$work/copy.pdf"
printf '%-28s            %6.2f s\n' "pdftoppm -r 300 + qpdf" "$(echo "$(date +%s.%N) - $start" | bc)"
