#!/usr/bin/env bash
# COUNT (100) one-page DOCX files (a heading, three paragraphs, a small table) to PDF:
# `zintu run office.document-convert` on them all at once against one `soffice --headless
# --convert-to pdf` of them all (the suite converting its own files, in one process). Time and
# peak memory of each side, and whether every PDF holds its file's words. The goal is 1.2 times
# soffice's time. The peak of each side's whole process tree (its processes' resident memory
# summed, bench/tree-peak.py) and its CPU time follow.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
COUNT="${COUNT:-100}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
for tool in soffice hyperfine pdftotext /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done

mkdir -p "$work/docs" "$work/ref" "$work/profile"
/usr/bin/python3 - "$work/docs" "$COUNT" <<'PY'
import sys, docx
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = docx.Document()
    d.add_heading(f"Report {i}", level=1)
    for p in range(3):
        d.add_paragraph(f"Paragraph {p} of report {i}: quarterly figures, shipping notes and remarks "
                        "that fill a line or two of the page. " * 3)
    t = d.add_table(rows=3, cols=3)
    for r in range(3):
        for c in range(3):
            t.cell(r, c).text = f"cell {r}{c} of {i}"
    d.save(f"{folder}/report{i:03d}.docx")
PY

clean="rm -f '$work/docs/'*.pdf '$work/ref/'*"
# zintu's suite profiles of its own too, as the peer has: the shared ones in the cache folder may be
# held by other runs on the machine, which this side would wait for.
zintu="XDG_CACHE_HOME='$work/cache' '$ZINTU' run office.document-convert '$work/docs/'*.docx"
suite="soffice --headless --norestore -env:UserInstallation=file://$work/profile --convert-to pdf --outdir '$work/ref' '$work/docs/'*.docx"
# The suite's first start in a new profile builds it: not part of either side's time.
eval "$suite" >/dev/null 2>&1
hyperfine -w 1 -r "${RUNS:-3}" --prepare "$clean" -n "zintu office.document-convert, $COUNT files" "$zintu" \
  -n "soffice --convert-to pdf, $COUNT files" "$suite"
for run in suite zintu; do
  eval "$clean"
  /usr/bin/time -o "$work/rss" -f "  peak RSS %M KB (largest process): $run" bash -c "${!run}" >/dev/null 2>&1
  cat "$work/rss"
  eval "$clean"
  echo "  $run: $(/usr/bin/python3 "$ROOT/bench/tree-peak.py" bash -c "${!run}")"
done
missing=0
for f in "$work/docs/"*.pdf; do
  pdftotext "$f" - | grep -q "cell 22 of" || missing=$((missing + 1))
done
echo "  zintu PDFs without their table's last cell: $missing of $COUNT"
