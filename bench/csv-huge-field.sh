#!/usr/bin/env bash
# Every operation that reads a delimited file, on a table whose one field is FIELD_MB (1024) MB:
# CSV → JSON (text.csv-convert), CSV → vCard (contacts.vcard-csv), CSV → ICS (contacts.ics-csv)
# and CSV → XLSX (office.csv-xlsx) on a CSV, then TSV → JSON and JSON → JSON (text.csv-convert,
# whose target a headless run leaves at JSON) on a TSV and a JSON file of the same table. Against
# them, on the same files: Python's csv module with its field_size_limit at the same bound
# (8,388,608 characters) and `mlr --icsv --ojson cat` (`--itsv`, `--ijson` for the others). Wall
# time, peak RSS (/usr/bin/time -v) and exit status of each, every run under `prlimit --as` (LIMIT,
# 8 GiB) and `timeout` (TIMEOUT, 300 s). Each file is made a piece at a time and deleted once its
# runs are done. Run under `taskset -c 2-7` on the shared machine.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
FIELD_MB="${FIELD_MB:-1024}"
LIMIT="${LIMIT:-8589934592}"
TIMEOUT="${TIMEOUT:-300}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The field's bytes, written a piece at a time.
field() { head -c "$((FIELD_MB * 1024 * 1024))" /dev/zero | tr '\0' 'x'; }

measure() {
    local label="$1"
    shift
    local times="$work/time.txt" status=0
    /usr/bin/time -v -o "$times" timeout "$TIMEOUT" prlimit --as="$LIMIT" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
    local wall peak
    wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$times")"
    peak="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$times")"
    # The line that says why: a refusal, an exception's last line, a runtime's fatal error.
    local message
    message="$(grep -m1 -iE "can.t|error" "$work/err.txt" || tail -c 160 "$work/err.txt" | tr '\n' ' ')"
    printf '| %s | %s | %s MB | %s | %s |\n' "$label" "$wall" "$((peak / 1024))" "$status" "$message"
    rm -f "$work"/huge\ \(*
}

# Reads every record; a field past the limit raises, as the program refuses one.
python_csv='import csv, sys
csv.field_size_limit(8388608)
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for _ in csv.reader(f, delimiter=sys.argv[2]): pass'

echo "| run | wall | peak RSS | exit | message |"
echo "|---|---|---|---|---|"

csv="$work/huge.csv"
{
    printf 'Name,Email,Summary,Location\nAnn,ann@example.com,Lunch,"'
    field
    printf '"\n'
} >"$csv"
for operation in text.csv-convert contacts.vcard-csv contacts.ics-csv office.csv-xlsx; do
    measure "zintu run $operation (CSV)" "$ZINTU" run "$operation" "$csv"
done
measure "python3 csv, field_size_limit 8388608 (CSV)" python3 -c "$python_csv" "$csv" ","
if command -v mlr >/dev/null; then
    measure "mlr --icsv --ojson cat" mlr --icsv --ojson cat "$csv"
fi
rm -f "$csv"

tsv="$work/huge.tsv"
{
    printf 'Name\tEmail\tSummary\tLocation\nAnn\tann@example.com\tLunch\t'
    field
    printf '\n'
} >"$tsv"
measure "zintu run text.csv-convert (TSV)" "$ZINTU" run text.csv-convert "$tsv"
measure "python3 csv, field_size_limit 8388608 (TSV)" python3 -c "$python_csv" "$tsv" "$(printf '\t')"
if command -v mlr >/dev/null; then
    measure "mlr --itsv --ojson cat" mlr --itsv --ojson cat "$tsv"
fi
rm -f "$tsv"

json="$work/huge.json"
{
    printf '[{"Name": "Ann", "Email": "ann@example.com", "Summary": "Lunch", "Location": "'
    field
    printf '"}]\n'
} >"$json"
measure "zintu run text.csv-convert (JSON)" "$ZINTU" run text.csv-convert "$json"
if command -v mlr >/dev/null; then
    measure "mlr --ijson --ocsv cat" mlr --ijson --ocsv cat "$json"
fi
