#!/usr/bin/env bash
# Every operation that reads a delimited file, on a CSV whose one field is FIELD_MB (1024) MB:
# CSV → JSON (text.csv-convert), CSV → vCard (contacts.vcard-csv), CSV → ICS (contacts.ics-csv)
# and CSV → XLSX (office.csv-xlsx), against `mlr --icsv --ojson cat` on the same file; wall time,
# peak RSS (/usr/bin/time -v) and exit status of each, every run under `prlimit --as` (LIMIT,
# 8 GiB) and `timeout` (TIMEOUT, 300 s). The file is made a piece at a time and deleted after.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
FIELD_MB="${FIELD_MB:-1024}"
LIMIT="${LIMIT:-8589934592}"
TIMEOUT="${TIMEOUT:-300}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

csv="$work/huge.csv"
{
    printf 'Name,Email,Summary,Location\nAnn,ann@example.com,Lunch,"'
    head -c "$((FIELD_MB * 1024 * 1024))" /dev/zero | tr '\0' 'x'
    printf '"\n'
} >"$csv"

measure() {
    local label="$1"
    shift
    local times="$work/time.txt" status=0
    /usr/bin/time -v -o "$times" timeout "$TIMEOUT" prlimit --as="$LIMIT" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
    local wall peak
    wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$times")"
    peak="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$times")"
    printf '| %s | %s | %s MB | %s | %s |\n' "$label" "$wall" "$((peak / 1024))" "$status" \
        "$(head -c 120 "$work/err.txt" | tr '\n' ' ')"
    rm -f "$work"/huge\ \(*
}

echo "| run | wall | peak RSS | exit | message |"
echo "|---|---|---|---|---|"
for operation in text.csv-convert contacts.vcard-csv contacts.ics-csv office.csv-xlsx; do
    measure "zintu run $operation" "$ZINTU" run "$operation" "$csv"
done
if command -v mlr >/dev/null; then
    measure "mlr --icsv --ojson cat" mlr --icsv --ojson cat "$csv"
fi
