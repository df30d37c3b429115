#!/usr/bin/env bash
# Office workbooks against the standard tools: CSV → XLSX against an openpyxl write-only script
# (ROWS, 1000000 rows of four fields) and XLSX → CSV against xlsx2csv -a on the workbook it made;
# each with hyperfine's ratio and peak RSS (/usr/bin/time -f %M).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
ROWS="${ROWS:-1000000}"
RUNS="${RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/data.csv" "$ROWS" <<'PY'
import sys
with open(sys.argv[1], "w", newline="") as f:
    for i in range(int(sys.argv[2])):
        f.write(f"row {i},{i * 3},{(i % 977) / 7:.6f},note {i % 50}\n")
PY
cat > "$work/openpyxl-write.py" <<'PY'
import csv, sys, openpyxl
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Sheet1")
def value(field):
    try:
        return int(field) if field.lstrip("-").isdigit() else float(field)
    except ValueError:
        return field
with open(sys.argv[1], newline="") as f:
    for row in csv.reader(f):
        ws.append([value(x) for x in row])
wb.save(sys.argv[2])
PY

peak() {  # peak RSS in MB of one command
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.0f MB\n", $1 / 1024}'
}
clean() { rm -rf "$work"/*"(spreadsheet)"* "$work"/*"(csv)"* "$work/ref.xlsx"; }

cd "$work"
echo "== CSV → XLSX ($ROWS rows)"
hyperfine --runs "$RUNS" --prepare "rm -rf '$work'/*'(spreadsheet)'*" \
  "'$ZINTU' run office.csv-xlsx data.csv" \
  "/usr/bin/python3 openpyxl-write.py data.csv ref.xlsx"
clean
echo "peak: $(peak "$ZINTU" run office.csv-xlsx data.csv)"

echo "== XLSX → CSV"
hyperfine --runs "$RUNS" --prepare "rm -rf '$work'/*'(csv)'*" \
  "'$ZINTU' run office.xlsx-csv 'data (spreadsheet).xlsx'" \
  "xlsx2csv -a 'data (spreadsheet).xlsx' out.csv"
rm -rf "$work"/*"(csv)"*
echo "peak: $(peak "$ZINTU" run office.xlsx-csv "data (spreadsheet).xlsx")"
