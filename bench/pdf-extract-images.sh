#!/usr/bin/env bash
# Extracting the images of a 300-image PDF: zintu against `pdfimages -all` (which also writes JPEGs
# as stored and the rest as PNG). Half the images are JPEGs, half Flate-compressed RGB samples.
# Reports time (hyperfine), peak memory and the number of files each wrote.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
IMAGES="${IMAGES:-300}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

vips gaussnoise "$work/noise.v" 800 $((600 + IMAGES))  --mean 128 --sigma 50
vips colourspace "$work/noise.v" "$work/float.v" srgb
vips cast "$work/float.v" "$work/colour.v" uchar
vips gaussblur "$work/colour.v" "$work/photo.v" 2
PYTHONPATH="$ROOT/bench" python3 - "$work" "$IMAGES" <<'PY'
from pdfwrite import write_pdf
import subprocess, sys, zlib
folder, count = sys.argv[1], int(sys.argv[2])
objects = []
def add(body):
    objects.append(body)
    return len(objects)
kids = []
pages_id = 3 * count + 1
for i in range(count):
    # Each image its own stretch of the noise, so no two are alike.
    if i % 2 == 0:
        subprocess.run(["vips", "crop", folder + "/photo.v", folder + "/img.jpg[Q=90]", "0", str(i), "800", "600"], check=True)
        data = open(folder + "/img.jpg", "rb").read()
        head = b"/Filter /DCTDecode"
    else:
        subprocess.run(["vips", "crop", folder + "/photo.v", folder + "/img.raw", "0", str(i), "800", "600"], check=True)
        data = zlib.compress(open(folder + "/img.raw", "rb").read(), 6)
        head = b"/Filter /FlateDecode"
    image = add(b"<< /Type /XObject /Subtype /Image /Width 800 /Height 600 /ColorSpace /DeviceRGB "
                b"/BitsPerComponent 8 " + head + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
    text = b"q 480 0 0 360 50 400 cm /Im Do Q"
    content = add(b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream")
    kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Contents %d 0 R "
                    b"/Resources << /XObject << /Im %d 0 R >> >> >>" % (pages_id, content, image)))
add(b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % count)
catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_id)
write_pdf(folder + "/images.pdf", objects, root=catalog, header=b"%PDF-1.5\n")
PY
rm -f "$work"/img.* "$work"/*.v
echo "input: $(du -h "$work/images.pdf" | cut -f1), $IMAGES images"

mkdir -p "$work/zintu" "$work/pdfimages"
cp "$work/images.pdf" "$work/zintu/images.pdf"
clean="find '$work/zintu' '$work/pdfimages' -type f ! -name images.pdf -delete"
hyperfine --runs "${RUNS:-3}" --prepare "$clean" \
  -n zintu "QT_QPA_PLATFORM=offscreen $ZINTU run pdf.extract-images '$work/zintu/images.pdf' >/dev/null" \
  -n pdfimages-all "pdfimages -all '$work/images.pdf' '$work/pdfimages/img'"

eval "$clean"
for tool in zintu pdfimages; do
  if [ "$tool" = zintu ]; then
    cmd=(env QT_QPA_PLATFORM=offscreen "$ZINTU" run pdf.extract-images "$work/zintu/images.pdf")
  else
    cmd=(pdfimages -all "$work/images.pdf" "$work/pdfimages/img")
  fi
  peak=$( { /usr/bin/time -v "${cmd[@]}" >/dev/null; } 2>&1 | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}')
  files=$(find "$work/$tool" -type f ! -name images.pdf | wc -l)
  echo "$tool: peak memory ${peak} kB, $files files"
done
