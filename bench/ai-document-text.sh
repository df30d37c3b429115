#!/usr/bin/env bash
# Text of a PAGES (500)-page PDF as the AI tools read it, against `pdftotext` of the same file:
# the extraction alone (build/zintu-bench-document-text, built with -DZINTU_BUILD_BENCH=ON), on
# every core and on two (`taskset -c 0,1` on both sides), and through an operation, `zintu run
# ai.summarize` with no model set up (the document's text, then the summary made without a model,
# and the program's start). Time, CPU time and peak memory; the goal is 1.5 times pdftotext's time.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
EXTRACT="${EXTRACT:-$ROOT/build/zintu-bench-document-text}"
[ -x "$EXTRACT" ] || { echo "build with -DZINTU_BUILD_BENCH=ON first" >&2; exit 1; }
PAGES="${PAGES:-500}"
work="$(mktemp -d)"
export QT_QPA_PLATFORM=offscreen
# No model: an empty configuration of its own.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
trap 'rm -rf "$work"' EXIT

# Letter pages of 45 lines of prose in a base-14 font.
PYTHONPATH="$ROOT/bench" /usr/bin/python3 - "$work/book.pdf" "$PAGES" <<'PY'
from pdfwrite import write_pages_pdf
import random, sys
random.seed(3)
words = ("the council opened a new bridge over river while visitors followed long winter "
         "garden quiet morning train small house teacher remembered described painted").split()
write_pages_pdf(sys.argv[1], (b"".join(b"BT /F1 11 Tf 60 %d Td (%s.) Tj ET\n"
                                       % (750 - 15 * i, " ".join(random.choice(words) for _ in range(14))
                                          .capitalize().encode())
                                       for i in range(45))
                              for n in range(int(sys.argv[2]))), font=b"Times-Roman")
PY
echo "input: $PAGES pages, $(stat -c %s "$work/book.pdf") bytes"

for cpus in "" "taskset -c 0,1 "; do
  hyperfine -w 1 -r "${RUNS:-5}" \
    -n "${cpus}zintu extraction" "$cpus'$EXTRACT' '$work/book.pdf' > '$work/zintu.txt'" \
    -n "${cpus}pdftotext" "${cpus}pdftotext '$work/book.pdf' '$work/book.txt'"
done
/usr/bin/time -f "  %U s user, %S s system, peak RSS %M KB: zintu extraction" "$EXTRACT" "$work/book.pdf" > "$work/zintu.txt"
/usr/bin/time -f "  %U s user, %S s system, peak RSS %M KB: pdftotext" pdftotext "$work/book.pdf" "$work/book.txt"
# As many lines as pdftotext reads (pdftotext ends pages with a form feed; a word running off the
# page's edge is cut there by the one and not by the other).
lines_theirs="$(tr -d '\f' < "$work/book.txt" | grep -vc '^$')" lines_ours="$(grep -vc '^$' "$work/zintu.txt")"
echo "  lines: $lines_ours, pdftotext $lines_theirs"

clean="rm -f '$work/'*summary* '$work/book.txt'"
hyperfine -w 1 -r "${RUNS:-5}" --prepare "$clean" \
  -n "zintu ai.summarize, no model" "'$ZINTU' run ai.summarize '$work/book.pdf'" \
  -n "pdftotext" "pdftotext '$work/book.pdf' '$work/book.txt'"
eval "$clean"
/usr/bin/time -f "  %U s user, %S s system, peak RSS %M KB: zintu" "$ZINTU" run ai.summarize "$work/book.pdf" > /dev/null
/usr/bin/time -f "  %U s user, %S s system, peak RSS %M KB: pdftotext" pdftotext "$work/book.pdf" "$work/book.txt"
