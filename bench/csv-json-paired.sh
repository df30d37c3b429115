#!/usr/bin/env bash
# CSV → JSON (`zintu run text.csv-convert`, types inferred) by two or more builds on the same files,
# in turn: ROUNDS (5) rounds, each build once a round, in the order given, so that the machine's load
# falls on all of them alike. The files are documents.sh's table of CSV_MB (100) MB (id, quoted name,
# price with two decimals, note) and the same rows without the price. Prints each run's CPU time
# (user + sys, /usr/bin/time), each build's mean and its ratio to the first build's, and the sha256
# of each build's output, which should agree between builds that write the same JSON.
# Usage: bench/csv-json-paired.sh NAME=/path/to/zintu NAME=/path/to/zintu...
set -euo pipefail
CSV_MB="${CSV_MB:-100}"
ROUNDS="${ROUNDS:-5}"
[ $# -ge 2 ] || { echo "usage: $0 NAME=ZINTU NAME=ZINTU..." >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$CSV_MB" <<'PY'
import sys
work, mb = sys.argv[1], int(sys.argv[2])
with open(f"{work}/priced.csv", "w", newline="") as priced, open(f"{work}/plain.csv", "w", newline="") as plain:
    priced.write("id,name,price,note\n")
    plain.write("id,name,note\n")
    size, i = 0, 0
    while size < mb * 1024 * 1024:
        row = f'{i},"Name {i}, Jr.",{i % 1000}.{i % 100:02d},note {i % 50}\n'
        priced.write(row)
        plain.write(f'{i},"Name {i}, Jr.",note {i % 50}\n')
        size += len(row)
        i += 1
PY

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for file in priced plain; do
  echo "== $file.csv ($(du -m "$work/$file.csv" | cut -f1) MB)"
  declare -A total=() sums=()
  for round in $(seq "$ROUNDS"); do
    line="round $round:"
    for build in "$@"; do
      name="${build%%=*}" zintu="${build#*=}"
      rm -rf "$work/out" && mkdir "$work/out" && ln "$work/$file.csv" "$work/out/$file.csv"
      cpu=$(/usr/bin/time -f '%U %S' "$zintu" run text.csv-convert "$work/out/$file.csv" 2>&1 >/dev/null |
            tail -1 | awk '{printf "%.2f", $1 + $2}')
      total[$name]=$(echo "${total[$name]:-0} + $cpu" | bc)
      line+=" $name $cpu s"
      [ "$round" = 1 ] && sums[$name]=$(sha256sum "$work/out/$file (converted).json" | cut -c1-16)
    done
    echo "$line (load $(cut -d' ' -f1 /proc/loadavg))"
  done
  first="${1%%=*}"
  for build in "$@"; do
    name="${build%%=*}"
    echo "$name: mean $(echo "scale=2; ${total[$name]} / $ROUNDS" | bc) s," \
         "ratio to $first $(echo "scale=3; ${total[$name]} / ${total[$first]}" | bc), sha256 ${sums[$name]}…"
  done
  unset total sums
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
