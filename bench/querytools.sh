#!/usr/bin/env bash
# The query and XML tools' transforms (through build/zintu-bench-texttool, built with
# -DZINTU_BUILD_BENCH=ON) on large inputs against the standard tools: JSONPath "$..id" over
# JSON_MB (50) MB against jq '..|.id?'; XML Format (Pretty) and XPath "//item/title" over XML_MB
# (50) MB against xmllint --format and xmllint --xpath. Time (hyperfine) and peak RSS of each,
# with the input's size for scale (aim: peak RSS at most 4x the input).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL="$ROOT/build/zintu-bench-texttool"
[ -x "$TOOL" ] || { echo "build with -DZINTU_BUILD_BENCH=ON first" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

python3 - "${JSON_MB:-50}" "${XML_MB:-50}" "$WORK" <<'PY'
import json, random, sys
json_mb, xml_mb, work = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
random.seed(3)
items, size = [], 0
while size < json_mb * 1024 * 1024:
    item = {"id": len(items), "name": "n%d" % random.randrange(10**6), "tags": ["a", "b"],
            "child": {"id": random.randrange(10**6), "v": random.random()}}
    items.append(item)
    size += len(json.dumps(item)) + 1
json.dump({"items": items}, open(work + "/big.json", "w"))
with open(work + "/big.xml", "w") as out:
    out.write("<catalog>")
    size, n = 0, 0
    while size < xml_mb * 1024 * 1024:
        piece = '<item id="%d"><title>T%d</title><price>%d</price><note>a &amp; b</note></item>' % (
            n, random.randrange(10**6), random.randrange(1000))
        out.write(piece)
        size += len(piece)
        n += 1
    out.write("</catalog>")
PY

peak() { /usr/bin/time -f "  peak RSS %M KB: $*" "$@" > /dev/null; }

echo "== JSONPath \$..id over $(du -h "$WORK/big.json" | cut -f1)"
hyperfine -w 1 -r 3 "jq '..|.id?' $WORK/big.json > /dev/null" "$TOOL dev.jsonpath 'path=\$..id' < $WORK/big.json > /dev/null"
peak sh -c "jq '..|.id?' $WORK/big.json"
peak sh -c "$TOOL dev.jsonpath 'path=\$..id' < $WORK/big.json"

echo "== XML Format (Pretty) over $(du -h "$WORK/big.xml" | cut -f1)"
hyperfine -w 1 -r 3 "xmllint --format $WORK/big.xml > /dev/null" "$TOOL dev.xml mode=Pretty < $WORK/big.xml > /dev/null"
peak sh -c "xmllint --format $WORK/big.xml"
peak sh -c "$TOOL dev.xml mode=Pretty < $WORK/big.xml"

echo "== XPath //item/title over $(du -h "$WORK/big.xml" | cut -f1)"
hyperfine -w 1 -r 3 "xmllint --xpath //item/title $WORK/big.xml > /dev/null" \
  "$TOOL dev.xpath path=//item/title < $WORK/big.xml > /dev/null"
peak sh -c "xmllint --xpath //item/title $WORK/big.xml"
peak sh -c "$TOOL dev.xpath path=//item/title < $WORK/big.xml"

echo "== Cron expressions that never or rarely fire (the day-skipping scan; a minute-by-minute walk"
echo "   of four years is about 2.1 million steps)"
hyperfine -w 1 -r 10 "echo '0 0 30 2 *' | $TOOL time.cron" "echo '59 23 31 12 *' | $TOOL time.cron"
