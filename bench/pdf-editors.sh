#!/usr/bin/env bash
# The PDF editors' saves and preview against what the same work takes with the standard tools:
# filling and flattening 500 form fields against `qpdf --generate-appearances
# --flatten-annotations=all`, ink on 3 of 1,000 pages (and a signature on one) against
# `qpdf --overlay` of a stamp page prepared beforehand, a page's preview against
# `pdftoppm -r 120 -f N -l N`; and the time and peak memory of filling one list of 25,000, 100,000
# and 1,000,000 choices against qpdf's flattening of it. The goals: 1.5 times the tool's time for
# the saves, 1.2 times for the preview. Whole processes through hyperfine (the helper's include starting a Qt program and
# opening the editor, which a person's window has done before Save); the save alone (from Save to
# its report) and the preview (document opened, page drawn) as the helper measures them. Needs a
# build configured with -DZINTU_BUILD_BENCH=ON (zintu-bench-editors).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BENCH="${BENCH:-$ROOT/build/zintu-bench-editors}"
RUNS="${RUNS:-10}"
work="$(mktemp -d)"
export QT_QPA_PLATFORM=offscreen
trap 'rm -rf "$work"' EXIT

# choices-N.pdf: one combo box of N choices ("Option 1" …), valued the middle one.
# forms.pdf: 25 Letter pages of 20 text fields each, every field valued "Value N" with no
# appearance yet (the form asks for them). long.pdf: 1,000 Letter pages of text, content
# Flate-compressed as writers store it. stamp.pdf: the ink qpdf lays over the pages.
PYTHONPATH="$ROOT/bench" /usr/bin/python3 - "$work" <<'PY'
from pdfwrite import write_pdf, write_text_pdf
import math, sys, zlib
work = sys.argv[1]
font = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"

def stream(data, extra=b""):
    return b"<< /Length %d %s>>\nstream\n%s\nendstream" % (len(data), extra, data)

def flate(data):
    return stream(zlib.compress(data), b"/Filter /FlateDecode ")

# Objects: 1 catalog, 2 pages, 3 font, then per page: page, content, 20 fields.
objects = [None, None, font]
kids, fields = [], []
for p in range(25):
    page = len(objects) + 1
    kids.append(b"%d 0 R" % page)
    widgets = [page + 2 + i for i in range(20)]
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /Helv 3 0 R >> >> "
                   b"/Contents %d 0 R /Annots [%s] >>" % (page + 1, b" ".join(b"%d 0 R" % w for w in widgets)))
    objects.append(flate(b"BT /Helv 14 Tf 50 760 Td (Form page %d) Tj ET" % (p + 1)))
    for i in range(20):
        n = p * 20 + i + 1
        y = 720 - 34 * i
        objects.append(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (field%d) /V (Value %d) /DA (/Helv 11 Tf 0 g) "
                       b"/Rect [50 %d 350 %d] /F 4 /P %d 0 R >>" % (n, n, y, y + 20, page))
        fields.append(b"%d 0 R" % widgets[i])
objects[0] = (b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + b" ".join(fields) +
              b"] /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>")
objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count 25 >>"
write_pdf(work + "/forms.pdf", objects, header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")

write_text_pdf(work + "/long.pdf", 1000, compress=True)

for n in (25000, 100000, 1000000):
    choices = b" ".join(b"(Option %d)" % i for i in range(1, n + 1))
    write_pdf(work + "/choices-%d.pdf" % n, [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) "
        b"/DR << /Font << /Helv 3 0 R >> >> >> >>",
        b"<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
        font,
        b"<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (pick) /V (Option %d) /DA (/Helv 11 Tf 0 g) "
        b"/Rect [50 700 350 720] /F 4 /P 5 0 R /Opt [%s] >>" % (n // 2, choices),
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /Helv 3 0 R >> >> "
        b"/Annots [4 0 R] >>"], header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")

# The same 200-point wave the helper draws, blue, 2 pt, round caps.
path = b"".join(b"%.3f %.3f %s\n" % (612 * (0.1 + 0.8 * t), 792 * (0.5 - 0.05 * math.sin(t * 12)), b"l" if i else b"m")
                for i, t in ((i, i / 199.0) for i in range(200)))
ink = b"q 1 J 1 j 0.118 0.533 0.898 RG 2 w\n" + path + b"S Q\n"
write_pdf(work + "/stamp.pdf", [b"<< /Type /Catalog /Pages 2 0 R >>",
                                b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                                stream(ink)])
PY

mkdir -p "$work/fill" "$work/ink" "$work/sign"
# The helper's own measure of the save alone (Save to its report) or of the preview, wall clock and
# CPU time of all its threads: on a busy machine the CPU time is the steadier of the two.
inside() {
  local name="$1"
  shift
  local wall=0 cpu=0 w c
  for _ in $(seq "$RUNS"); do
    read -r w c < <("$@")
    wall=$((wall + w))
    cpu=$((cpu + c))
  done
  printf '%-34s in process %6d ms, CPU %6d ms (mean of %d)\n' "$name" $((wall / RUNS)) $((cpu / RUNS)) "$RUNS"
}

echo "== 500 fields filled and flattened"
inside "zintu fill + flatten" "$BENCH" fill "$work/forms.pdf" "$work/fill"
hyperfine --warmup 1 --runs "$RUNS" -N \
  -n zintu "$BENCH fill $work/forms.pdf $work/fill" \
  -n qpdf "qpdf --generate-appearances --flatten-annotations=all $work/forms.pdf $work/qpdf-forms.pdf"

echo "== ink on pages 10, 500 and 990 of 1,000"
inside "zintu ink" "$BENCH" ink "$work/long.pdf" "$work/ink" 10 500 990
hyperfine --warmup 1 --runs "$RUNS" -N \
  -n zintu "$BENCH ink $work/long.pdf $work/ink 10 500 990" \
  -n qpdf "qpdf $work/long.pdf --overlay $work/stamp.pdf --to=10,500,990 --repeat=1 -- $work/qpdf-ink.pdf"

echo "== signature on page 990 of 1,000"
inside "zintu sign" "$BENCH" sign "$work/long.pdf" "$work/sign" 990
hyperfine --warmup 1 --runs "$RUNS" -N \
  -n zintu "$BENCH sign $work/long.pdf $work/sign 990" \
  -n qpdf "qpdf $work/long.pdf --overlay $work/stamp.pdf --to=990 --repeat=1 -- $work/qpdf-sign.pdf"

echo "== preview of page 500 at 120 dpi"
inside "zintu preview" "$BENCH" preview "$work/long.pdf" 500
hyperfine --warmup 1 --runs "$RUNS" -N \
  -n zintu "$BENCH preview $work/long.pdf 500" \
  -n pdftoppm "pdftoppm -r 120 -f 500 -l 500 $work/long.pdf $work/ppm"

# One run under /usr/bin/time: the helper's own measure of the save alone where it prints one, then
# the whole process's wall time and peak resident memory.
peak() {
  local name="$1" out wall kb
  shift
  out="$("/usr/bin/time" -f '%e %M' -o "$work/time" "$@" 2>/dev/null)"
  read -r wall kb < "$work/time"
  printf '%-34s %-34s whole process %6s s, peak %5d MB\n' "$name" \
    "${out:+save alone ${out% *} ms, CPU ${out#* } ms}" "$wall" $((kb / 1024))
}

echo "== one list of 25,000, 100,000 and 1,000,000 choices, filled and flattened"
for n in 25000 100000 1000000; do
  peak "zintu fill + flatten, $n" "$BENCH" fill "$work/choices-$n.pdf" "$work/fill"
  peak "qpdf, $n" qpdf --generate-appearances --flatten-annotations=all "$work/choices-$n.pdf" \
    "$work/qpdf-choices-$n.pdf"
done

# Both sides did the work: every output reads back, the values and the pages are there.
for n in 25000 100000 1000000; do
  for out in "$work/fill/choices-$n (filled).pdf" "$work/qpdf-choices-$n.pdf"; do
    qpdf --check "$out" >/dev/null
    printf '%-40s shows: %s\n' "$(basename "$out")" "$(pdftotext "$out" - | grep -c "^Option $((n / 2))$" || true)"
  done
done
for out in "$work/fill/forms (filled).pdf" "$work/qpdf-forms.pdf"; do
  qpdf --check "$out" >/dev/null
  printf '%-40s values shown: %s of 500\n' "$(basename "$out")" \
    "$(pdftotext "$out" - | grep -c '^Value [0-9]*$' || true)"
done
for out in "$work/ink/long (annotated).pdf" "$work/sign/long (signed).pdf" "$work/qpdf-ink.pdf"; do
  qpdf --check "$out" >/dev/null
  printf '%-40s pages: %s, size %s bytes\n' "$(basename "$out")" "$(qpdf --show-npages "$out")" "$(stat -c %s "$out")"
done
