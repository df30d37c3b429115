#!/usr/bin/env bash
# Splitting a 2,000-page PDF into single pages: zintu against qpdf's own command line, on every
# core and on two (taskset -c 0,1). Prints hyperfine's tables, peak memory and CPU time (/usr/bin/time),
# then checks every part: qpdf --check passes and its text is that of qpdf's page.
# With BASELINE set to another zintu binary, also compares the parts byte for byte with that
# build's (the trailer's /ID, which is new in every write, aside).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
PAGES="${PAGES:-2000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Text pages in two embedded fonts with a line drawing each, as a word processor would export.
{
  echo '%!PS'
  for i in $(seq 1 "$PAGES"); do
    echo "/Helvetica findfont 24 scalefont setfont 72 700 moveto (Page $i of the long report) show"
    echo "/Times-Roman findfont 11 scalefont setfont 72 660 moveto (Body text of page $i, with a few words so that the content stream is not trivial.) show"
    echo "newpath 72 600 moveto 500 100 lineto 3 setlinewidth stroke showpage"
  done
} > "$work/long.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEmbedAllFonts=true -sOutputFile="$work/long.pdf" \
  -c "<</NeverEmbed []>> setdistillerparams" -f "$work/long.ps"
mkdir -p "$work/z" "$work/q"
ln "$work/long.pdf" "$work/z/long.pdf"
echo "input: $(stat -c %s "$work/long.pdf") bytes, $(qpdf --show-npages "$work/long.pdf") pages, $(nproc) cores"

clean="rm -f '$work/z/long (split'*.pdf '$work/q/'*.pdf"
zintu="$ZINTU run pdf.split '$work/z/long.pdf'"
qpdf="qpdf --split-pages '$work/long.pdf' '$work/q/page-%d.pdf'"
hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "$clean" -n zintu "$zintu" -n qpdf "$qpdf"
hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "$clean" \
  -n "zintu, 2 cores" "taskset -c 0,1 $zintu" -n "qpdf, 2 cores" "taskset -c 0,1 $qpdf"

peak() {
  local name="$1"
  shift
  eval "$clean"
  /usr/bin/time -f "%M %e %U %S" -o "$work/time" "$@" > /dev/null
  read -r kb seconds user system < "$work/time"
  printf '%-16s peak %4d MB  %5.2f s  CPU %5.2f s\n' "$name" $((kb / 1024)) "$seconds" \
    "$(echo "$user + $system" | bc)"
}
peak zintu "$ZINTU" run pdf.split "$work/z/long.pdf"
peak "zintu, 2 cores" taskset -c 0,1 "$ZINTU" run pdf.split "$work/z/long.pdf"
peak qpdf qpdf --split-pages "$work/long.pdf" "$work/q/page-%d.pdf"
peak "qpdf, 2 cores" taskset -c 0,1 qpdf --split-pages "$work/long.pdf" "$work/q/page-%d.pdf"

# Both splits in place, every part checked against qpdf's page of the same number.
eval "$clean"
"$ZINTU" run pdf.split "$work/z/long.pdf" > /dev/null
qpdf --split-pages "$work/long.pdf" "$work/q/page-%d.pdf"
parts=$(find "$work/z" -name 'long (split, page *).pdf' | wc -l)
bad=0
for i in $(seq 1 "$PAGES"); do
  part="$work/z/long (split, page $i).pdf"
  page="$(printf '%s/q/page-%0*d.pdf' "$work" ${#PAGES} "$i")"
  if ! qpdf --check "$part" > /dev/null 2>&1 || ! cmp -s <(pdftotext "$part" -) <(pdftotext "$page" -); then
    bad=$((bad + 1))
  fi
done
echo "parts: $parts; failing qpdf --check or differing in text from qpdf's page: $bad"

if [ -n "${BASELINE:-}" ]; then
  mkdir -p "$work/b"
  ln "$work/long.pdf" "$work/b/long.pdf"
  "$BASELINE" run pdf.split "$work/b/long.pdf" > /dev/null
  differ=0
  for part in "$work/z/long (split"*.pdf; do
    other="$work/b/$(basename "$part")"
    strip() { sed -E 's#/ID \[<[0-9a-f]+><[0-9a-f]+>\]##' "$1"; }
    cmp -s <(strip "$part") <(strip "$other") || differ=$((differ + 1))
  done
  echo "parts differing from the baseline's, /ID aside: $differ"
fi
