#!/usr/bin/env bash
# Office workbooks against the standard tools: CSV → XLSX against an openpyxl write-only script
# (ROWS, 1000000 rows of four fields) and XLSX → CSV against xlsx2csv -a on the workbook it made;
# each with hyperfine's ratio and peak RSS (/usr/bin/time -f %M). Then XLSX → CSV of a workbook whose
# CELLS (12000) cells all show one 1 MB shared string (about 12 GB of CSV): the time and peak RSS
# until the output budget of its file stops it, and what it left (nothing).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
ROWS="${ROWS:-1000000}"
CELLS="${CELLS:-12000}"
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

echo "== XLSX → CSV of a workbook whose $CELLS cells all show one 1 MB shared string"
/usr/bin/python3 - "$work/amplified.xlsx" "$CELLS" <<'PY'
import sys, zipfile
path, cells = sys.argv[1], int(sys.argv[2])
main = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr("xl/workbook.xml", f'<workbook {main} xmlns:r="{rel}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr("xl/_rels/workbook.xml.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr("xl/sharedStrings.xml", f'<sst {main}><si><t>' + "x" * (1 << 20) + "</t></si></sst>")
    with z.open("xl/worksheets/sheet1.xml", "w") as sheet:
        sheet.write(f"<worksheet {main}><sheetData>".encode())
        for r in range(1, cells // 10 + 1):
            sheet.write(f'<row r="{r}">'.encode() + b'<c t="s"><v>0</v></c>' * 10 + b"</row>")
        sheet.write(b"</sheetData></worksheet>")
PY
ls -l amplified.xlsx | awk '{printf "workbook: %d KB\n", $5 / 1024}'
set +e
/usr/bin/time -f "%e s, peak %M KB, exit %x" "$ZINTU" run office.xlsx-csv amplified.xlsx
set -e
echo "left behind: $(ls -d "$work"/amplified*'(csv)'* 2>/dev/null | wc -l)"
