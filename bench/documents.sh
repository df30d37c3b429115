#!/usr/bin/env bash
# Plain-text data and vector files against the standard tools: CSV → JSON and JSON → CSV against
# mlr (CSV_MB, 200), Latin-1 → UTF-8 against iconv (LATIN_MB, 200), CRLF → LF against dos2unix
# (NEWLINE_MB, 500), Markdown → HTML against cmark (MARKDOWN_MB, 5), text → PDF against
# enscript | ps2pdf when installed (TEXT_MB, 10), SVG → PNG at 2× against rsvg-convert -z 2 (SVGS,
# 500 files) and EPS → PDF against plain gs; each with hyperfine's ratio and peak RSS
# (/usr/bin/time -f %M). HUGE_CSV_MB (0 = skipped) adds the peak memory of CSV → JSON on a file
# that large (1024 for the 1 GB check).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
CSV_MB="${CSV_MB:-200}"
LATIN_MB="${LATIN_MB:-200}"
NEWLINE_MB="${NEWLINE_MB:-500}"
MARKDOWN_MB="${MARKDOWN_MB:-5}"
TEXT_MB="${TEXT_MB:-10}"
SVGS="${SVGS:-500}"
HUGE_CSV_MB="${HUGE_CSV_MB:-0}"
RUNS="${RUNS:-3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$CSV_MB" "$LATIN_MB" "$NEWLINE_MB" "$MARKDOWN_MB" "$TEXT_MB" "$SVGS" <<'PY'
import sys, os
work = sys.argv[1]
csv_mb, latin_mb, newline_mb, md_mb, text_mb, svgs = (int(x) for x in sys.argv[2:8])
def fill(path, mb, chunk, mode="w", encoding="utf-8"):
    with open(path, mode, encoding=None if "b" in mode else encoding, newline="" if "b" not in mode else None) as f:
        size, i = 0, 0
        while size < mb * 1024 * 1024:
            piece = chunk(i)
            f.write(piece)
            size += len(piece) if "b" in mode else len(piece.encode(encoding))
            i += 1
fill(f"{work}/data.csv", csv_mb,
     lambda i: ("id,name,price,note\n" if i == 0 else "") +
               f'{i},"Name {i}, Jr.",{i % 1000}.{i % 100:02d},note {i % 50}\n')
fill(f"{work}/latin.txt", latin_mb, lambda i: f"Ligne {i}: café crème, naïve façade, à bientôt.\n", encoding="latin-1")
fill(f"{work}/dos.txt", newline_mb, lambda i: f"line {i} of some ordinary text\r\n")
fill(f"{work}/doc.md", md_mb, lambda i: f"## Section {i}\n\nSome *text* with **bold**, `code` and a [link](https://e.com/{i}).\n\n- item a\n- item b\n\n")
fill(f"{work}/text.txt", text_mb, lambda i: f"Line {i} of a long plain text file, set on Letter pages.\n")
os.makedirs(f"{work}/svg")
for i in range(svgs):
    with open(f"{work}/svg/s{i}.svg", "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="200" height="150"><rect x="{i % 50}" y="10" '
                f'width="120" height="80" fill="#36c" stroke="#000" stroke-width="3"/><circle cx="150" cy="90" '
                f'r="{20 + i % 30}" fill="rgba(200,30,30,0.5)"/><text x="10" y="140" font-size="14">Drawing {i}</text></svg>')
with open(f"{work}/figure.eps", "w") as f:
    f.write("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 200\n/Helvetica findfont 24 scalefont setfont "
            "20 100 moveto (Hello EPS) show 0 0 moveto 300 200 lineto stroke\nshowpage\n%%EOF\n")
PY

peak() {  # peak RSS in MB of one command
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.0f MB\n", $1 / 1024}'
}
clean() { rm -f "$work"/*"(converted)"* "$work"/*"(encoded)"* "$work"/*"(newlines)"* "$work"/*"(rendered)"* \
  "$work"/*"(pdf)"* "$work"/svg/*"(rendered)"*; }

cd "$work"
echo "== CSV → JSON ($CSV_MB MB)"
hyperfine -r "$RUNS" -p "rm -f '$work/data (converted).json'" \
  "'$ZINTU' run text.csv-convert '$work/data.csv'" "mlr --icsv --ojson cat '$work/data.csv' > '$work/mlr.json'"
echo "peak: zintu $(peak "$ZINTU" run text.csv-convert "$work/data.csv"), mlr $(peak mlr --icsv --ojson cat "$work/data.csv")"
mv "$work/data (converted).json" "$work/data.json"; clean
echo "== JSON read and rewritten (headless runs write JSON; mlr --ijson --ocsv for scale)"
hyperfine -r "$RUNS" -p "rm -f '$work/data (converted).json'" \
  "'$ZINTU' run text.csv-convert '$work/data.json'" "mlr --ijson --ocsv cat '$work/data.json' > '$work/mlr.csv'"
echo "peak: zintu $(peak "$ZINTU" run text.csv-convert "$work/data.json"), mlr $(peak mlr --ijson --ocsv cat "$work/data.json")"
clean
echo "== Latin-1 → UTF-8 ($LATIN_MB MB)"
hyperfine -r "$RUNS" -p "rm -f '$work/latin (encoded).txt'" \
  "'$ZINTU' run text.encoding '$work/latin.txt'" "iconv -f latin1 -t utf-8 '$work/latin.txt' > '$work/iconv.txt'"
echo "peak: zintu $(peak "$ZINTU" run text.encoding "$work/latin.txt")"; clean
echo "== CRLF → LF ($NEWLINE_MB MB)"
hyperfine -r "$RUNS" -p "rm -f '$work/dos (newlines).txt' '$work/unix.txt'" \
  "'$ZINTU' run text.line-endings '$work/dos.txt'" "dos2unix -q -n '$work/dos.txt' '$work/unix.txt'"
echo "peak: zintu $(peak "$ZINTU" run text.line-endings "$work/dos.txt")"; clean
echo "== Markdown → HTML ($MARKDOWN_MB MB)"
hyperfine -r "$RUNS" -p "rm -f '$work/doc (rendered).html'" \
  "'$ZINTU' run text.markdown '$work/doc.md'" "cmark '$work/doc.md' > '$work/cmark.html'"
clean
echo "== Text → PDF ($TEXT_MB MB)"
if command -v enscript >/dev/null && command -v ps2pdf >/dev/null; then
  hyperfine -r 1 -p "rm -f '$work/text (pdf).pdf'" \
    "'$ZINTU' run text.to-pdf '$work/text.txt'" "enscript -q -B -p - '$work/text.txt' | ps2pdf - '$work/enscript.pdf'"
else
  hyperfine -r 1 -p "rm -f '$work/text (pdf).pdf'" "'$ZINTU' run text.to-pdf '$work/text.txt'"
  echo "(enscript or ps2pdf not installed: zintu alone)"
fi
echo "peak: zintu $(peak "$ZINTU" run text.to-pdf "$work/text.txt")"; clean
echo "== SVG → PNG at 2× ($SVGS files)"
hyperfine -r "$RUNS" -p "rm -f '$work'/svg/*'(rendered)'* '$work'/svg/*.ref.png" \
  "'$ZINTU' run vector.svg-render '$work'/svg/*.svg" \
  "ls '$work'/svg/*.svg | xargs -P\$(nproc) -I{} rsvg-convert -z 2 -o {}.ref.png {}"
echo "== EPS → PDF"
hyperfine -r 10 -p "rm -f '$work/figure (converted).pdf' '$work/gs.pdf'" \
  "'$ZINTU' run vector.eps '$work/figure.eps'" \
  "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=pdfwrite -o '$work/gs.pdf' -f '$work/figure.eps'"

if [ "$HUGE_CSV_MB" -gt 0 ]; then
  echo "== CSV → JSON peak memory on $HUGE_CSV_MB MB"
  python3 - "$work/huge.csv" "$HUGE_CSV_MB" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
row = "".join(f'{i},"Name {i}, Jr.",{i % 1000}.5,"two\nlines"\n' for i in range(10000))
with open(path, "w") as f:
    f.write("id,name,price,note\n")
    written = 0
    while written < mb * 1024 * 1024:
        f.write(row); written += len(row)
PY
  echo "peak: zintu $(peak "$ZINTU" run text.csv-convert "$work/huge.csv") (limit 256 MB)"
fi
