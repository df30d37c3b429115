#!/usr/bin/env bash
# One long DOCX (about 40 pages: CHAPTERS (20) chapters, each a heading, paragraphs, a numbered and a
# bulleted list, a table and a page break, made with python-docx) to PDF: `zintu run
# office.document-convert` against `soffice --headless --convert-to pdf`, each with a suite profile
# of its own. Wall time, CPU time and peak RSS of each side (`/usr/bin/time`, the largest process),
# the pages of both PDFs, and whether zintu's PDF holds every chapter, list number and table cell.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
CHAPTERS="${CHAPTERS:-20}"
RUNS="${RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
for tool in soffice pdftotext pdfinfo /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done

mkdir -p "$work/zintu" "$work/ref" "$work/profile"
/usr/bin/python3 - "$work/zintu/long.docx" "$CHAPTERS" <<'PY'
import sys, docx
path, chapters = sys.argv[1], int(sys.argv[2])
d = docx.Document()
for c in range(1, chapters + 1):
    d.add_heading(f"Chapter {c}", level=1)
    for p in range(6):
        d.add_paragraph(f"Paragraph {p} of chapter {c}: quarterly figures, shipping notes and remarks "
                        "that fill a few lines of the page with ordinary prose. " * 4)
    for i in range(1, 6):
        d.add_paragraph(f"step {i} of chapter {c}", style="List Number")
    for i in range(3):
        d.add_paragraph(f"point {i} of chapter {c}", style="List Bullet")
    t = d.add_table(rows=8, cols=4)
    t.style = "Table Grid"
    for r in range(8):
        for k in range(4):
            t.cell(r, k).text = f"cell {r}{k} of {c}"
    d.add_page_break()
d.save(path)
PY
cp "$work/zintu/long.docx" "$work/long.docx"

zintu="XDG_CACHE_HOME='$work/cache' '$ZINTU' run office.document-convert '$work/zintu/long.docx'"
suite="soffice --headless --norestore -env:UserInstallation=file://$work/profile --convert-to pdf --outdir '$work/ref' '$work/long.docx'"
# The first start in a new profile builds it: not part of either side's time.
eval "$suite" >/dev/null 2>&1
eval "$zintu" >/dev/null 2>&1
for ((round = 1; round <= RUNS; round++)); do
  for side in suite zintu; do
    if [[ $side == zintu ]]; then rm -f "$work/zintu/"*.pdf; else rm -f "$work/ref/"*.pdf; fi
    /usr/bin/time -o "$work/time" -f "%e s wall, %U s user + %S s sys, peak RSS %M KB: $side" \
      bash -c "${!side}" >/dev/null 2>&1
    echo "  round $round: $(cat "$work/time")"
  done
done
pdf="$work/zintu/long (converted).pdf"
echo "  pages: zintu $(pdfinfo "$pdf" | awk '/^Pages/ {print $2}'), soffice $(pdfinfo "$work/ref/long.pdf" | awk '/^Pages/ {print $2}')"
text="$(pdftotext "$pdf" - | tr -d '\f')"
missing=0
for ((c = 1; c <= CHAPTERS; c++)); do
  grep -q "^Chapter $c\$" <<<"$text" || missing=$((missing + 1))
  # The chapters' numbered lists are one list, numbered on from chapter to chapter, as the suite's
  # own PDF numbers it.
  grep -q "^$((5 * c))\. step 5 of chapter $c\$" <<<"$text" || missing=$((missing + 1))
  grep -q "cell 73 of $c\$" <<<"$text" || missing=$((missing + 1))
done
echo "  zintu: chapters, last list numbers and last cells missing: $missing of $((3 * CHAPTERS))"
