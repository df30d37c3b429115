#!/usr/bin/env bash
# The page organizer against the standard tools, on a text document of PAGES pages (500):
#  - first screen of thumbnails (24) against pdftoppm scaling the same pages to 156 pixels;
#  - extracting half the pages against qpdf --pages;
#  - peak memory while every thumbnail of a 2,000-page document is asked for in turn.
# Needs a build with -DZINTU_BUILD_BENCH=ON.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BENCH="$ROOT/build/bench/window/zintu_organizer_bench"
PAGES="${PAGES:-500}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

document() {
  local pages="$1" out="$2"
  {
    echo '%!PS'
    for i in $(seq 1 "$pages"); do
      echo "/Helvetica findfont 24 scalefont setfont 72 700 moveto (Page $i of the long report) show"
      echo "/Times-Roman findfont 11 scalefont setfont 72 660 moveto (Body text of page $i, with a few words so that the content stream is not trivial.) show"
      echo "newpath 72 600 moveto 500 100 lineto 3 setlinewidth stroke showpage"
    done
  } > "$work/doc.ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEmbedAllFonts=true -sOutputFile="$out" \
    -c "<</NeverEmbed []>> setdistillerparams" -f "$work/doc.ps"
}

document "$PAGES" "$work/long.pdf"
half=$((PAGES / 2))
echo "input: $(qpdf --show-npages "$work/long.pdf") pages, $(nproc) cores"

hyperfine --warmup 2 --runs "${RUNS:-10}" \
  -n "organizer, 24 thumbnails" "'$BENCH' thumbs '$work/long.pdf' 24" \
  -n "pdftoppm -scale-to 156 -f 1 -l 24" "pdftoppm -scale-to 156 -f 1 -l 24 -png '$work/long.pdf' '$work/ppm'"

hyperfine --warmup 1 --runs "${RUNS:-10}" --prepare "rm -f '$work/long (extracted)'*.pdf '$work/q.pdf'" \
  -n "organizer, extract $half of $PAGES" "'$BENCH' extract '$work/long.pdf' $half" \
  -n "qpdf --empty --pages 1-$half" "qpdf --empty --pages '$work/long.pdf' 1-$half -- '$work/q.pdf'"

# Inside the window the program is running already: what the organizer itself takes, without the
# start of a process that links the whole application.
for i in 1 2 3 4 5; do "$BENCH" thumbs "$work/long.pdf" 24; done
for i in 1 2 3 4 5; do rm -f "$work/long (extracted)"*.pdf; "$BENCH" extract "$work/long.pdf" "$half"; done

# The cache keeps at most 512 pictures, whatever the length of the document.
document 2000 "$work/longer.pdf"
"$BENCH" scroll "$work/long.pdf"
"$BENCH" scroll "$work/longer.pdf"
