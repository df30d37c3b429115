#!/usr/bin/env bash
# What the text rule of an office package does with parts that are not plain XML text: Convert
# Document (`zintu run office.document-convert`, its default target) of a DOCX whose body takes in
# an HTML chunk (altChunk) of CHUNK_MB (1024) MB, of a DOCX embedding a DOCX whose body holds as
# much, and of a DOCX of a nine-character body beside DATA_MB (70) MB of custom XML data that
# nothing shows. Each packs into a few megabytes at most. Prints a row per file and build (ZINTU,
# and BEFORE when set: another build's zintu): wall time, peak RSS of the largest process
# (/usr/bin/time -f %M), exit status and the first line of what it said. TIMEOUT (seconds, 300)
# ends a run that takes longer, which the row says.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
BEFORE="${BEFORE:-}"
CHUNK_MB="${CHUNK_MB:-1024}"
DATA_MB="${DATA_MB:-70}"
TIMEOUT="${TIMEOUT:-300}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

python3 - "$work" "$CHUNK_MB" "$DATA_MB" <<'PY'
import io, sys, zipfile
work, chunk_mb, data_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
def rels(kind, target):
    return ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="r1" Type="%s%s" Target="%s"/></Relationships>' % (R, kind, target))
types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
         'officedocument.wordprocessingml.document.main+xml"/></Types>')
def body(inner):
    return '<w:document %s><w:body>%s</w:body></w:document>' % (W, inner)
def large(z, name, head, tail, mb):
    # Written a megabyte at a time: the part is never held whole.
    line = ('words of a long paragraph ' * 40)[:1023] + ' '
    with z.open(name, 'w', force_zip64=True) as part:
        part.write(head.encode())
        for _ in range(mb * 1024):
            part.write(line.encode())
        part.write(tail.encode())
def docx(path, extra, document):
    z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)
    z.writestr('[Content_Types].xml', types)
    z.writestr('_rels/.rels', rels('officeDocument', 'word/document.xml'))
    z.writestr('word/document.xml', document)
    extra(z)
    z.close()
    return z
chunk_body = body('<w:p><w:r><w:t>Before.</w:t></w:r></w:p><w:altChunk r:id="r1" xmlns:r="%s"/>' % R[:-1])
def chunk(z):
    z.writestr('word/_rels/document.xml.rels', rels('aFChunk', 'afchunk.htm'))
    large(z, 'word/afchunk.htm', '<html><body><p>', '</p></body></html>', chunk_mb)
docx(work + '/chunk.docx', chunk, chunk_body)
inner = io.BytesIO()
with zipfile.ZipFile(inner, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', types)
    z.writestr('_rels/.rels', rels('officeDocument', 'word/document.xml'))
    large(z, 'word/document.xml', '<w:document %s><w:body><w:p><w:r><w:t>' % W,
          '</w:t></w:r></w:p></w:body></w:document>', chunk_mb)
def embedded(z):
    z.writestr('word/_rels/document.xml.rels', rels('package', 'embeddings/inner.docx'))
    z.writestr('word/embeddings/inner.docx', inner.getvalue(), zipfile.ZIP_STORED)
docx(work + '/embedded.docx', embedded, body('<w:p><w:r><w:t>Before.</w:t></w:r></w:p>'))
def data(z):
    z.writestr('word/_rels/document.xml.rels', rels('customXml', '../customXml/item1.xml'))
    large(z, 'customXml/item1.xml', '<data><v>', '</v></data>', data_mb)
docx(work + '/data.docx', data, body('<w:p><w:r><w:t>Nine char</w:t></w:r></w:p>'))
PY

# row FILE BUILD ZINTU: converts the file with that zintu and prints its row.
row() {
  local file="$1" build="$2" zintu="$3"
  rm -rf "$work/out" && mkdir "$work/out" && cp "$work/$file" "$work/out/"
  /usr/bin/time -o "$work/time" -f '%M %e %x' timeout "$TIMEOUT" \
    env XDG_CACHE_HOME="$work/cache-$build" "$zintu" run office.document-convert "$work/out/$file" \
    >"$work/said" 2>&1 || true
  local kib seconds status note=""
  read -r kib seconds status < <(tail -1 "$work/time")
  [ "$status" = 124 ] && note=" (stopped after ${TIMEOUT} s)"
  printf '%-14s %-7s %8.1f s %7d MB  rc %s%s  %s\n' "$file" "$build" "$seconds" $((kib / 1024)) \
    "$status" "$note" "$(grep -v '^\s*$' "$work/said" | head -1 | cut -c1-100)"
}

ls -l "$work"/*.docx | awk '{printf "%-14s %d KB packed\n", $NF, $5 / 1024}' | sed "s|$work/||"
for file in chunk.docx embedded.docx data.docx; do
  [ -n "$BEFORE" ] && row "$file" before "$BEFORE"
  row "$file" after "$ZINTU"
done
