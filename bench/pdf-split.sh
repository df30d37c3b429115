#!/usr/bin/env bash
# Splitting a 2,000-page PDF into single pages: zintu against qpdf's own command line, on every
# core the script may use and on two (CPUS, a taskset list: 0,1). Prints hyperfine's tables, then
# the medians of ROUNDS (5) alternated rounds under /usr/bin/time (wall, CPU, peak memory) on both,
# then checks every part: qpdf --check passes and its text is that of qpdf's page.
# With BASELINE set to another zintu binary, its rounds run alternated with the others, and the
# parts are compared byte for byte with that build's (the trailer's /ID, new in every write, aside).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
PAGES="${PAGES:-2000}"
CPUS="${CPUS:-0,1}"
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
  -n "zintu, 2 cores" "taskset -c $CPUS $zintu" -n "qpdf, 2 cores" "taskset -c $CPUS $qpdf"

# Alternated rounds: each tool's run follows another's, so the load the machine had falls on all
# of them alike.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
rounds() {
  local cores="$1" name
  shift
  local -a names=(zintu qpdf)
  [ -n "${BASELINE:-}" ] && names=(zintu baseline qpdf)
  for name in "${names[@]}"; do : > "$work/times.$name"; done
  for _ in $(seq 1 "${ROUNDS:-5}"); do
    for name in "${names[@]}"; do
      eval "$clean"
      case "$name" in
        zintu) set -- "$ZINTU" run pdf.split "$work/z/long.pdf" ;;
        baseline) set -- "$BASELINE" run pdf.split "$work/z/long.pdf" ;;
        qpdf) set -- qpdf --split-pages "$work/long.pdf" "$work/q/page-%d.pdf" ;;
      esac
      /usr/bin/time -f "%e %U %S %M" -o "$work/time" ${cores:+taskset -c "$cores"} "$@" > /dev/null
      cat "$work/time" >> "$work/times.$name"
    done
  done
  for name in "${names[@]}"; do
    printf '%-9s %-10s wall %5.2f s  CPU %5.2f s  peak %4d MB\n' "$name" "${cores:-all}" \
      "$(awk '{print $1}' "$work/times.$name" | median)" \
      "$(awk '{print $2 + $3}' "$work/times.$name" | median)" \
      "$(awk '{print int($4 / 1024)}' "$work/times.$name" | median)"
  done
}
rounds ""
rounds "$CPUS"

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
