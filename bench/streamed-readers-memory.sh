#!/usr/bin/env bash
# Peak memory of the readers that once held their whole input against its size: SVG Minify of a
# drawing of groups, shapes and text written by an editor (comments, metadata, its namespaces),
# GeoJSON convert (to GeoJSON, the command line's choice) of a FeatureCollection of lines, and JSON
# Diff of two arrays of records that differ in every tenth, each at SIZES megabytes (20 200) and for
# each build named (ZINTU, and BEFORE when set: another build's zintu). Prints a row per reader, size
# and build: peak RSS (/usr/bin/time -v), wall time and exit status. Every run is under
# `prlimit --as` (LIMIT, 4 GiB), so a reader that would hold more says so by failing, and `timeout`
# (TIMEOUT, 600 s).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
BEFORE="${BEFORE:-}"
SIZES="${SIZES:-20 200}"
ONLY="${ONLY:-svg geojson json-diff}"
LIMIT="${LIMIT:-4294967296}"
TIMEOUT="${TIMEOUT:-600}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" $SIZES <<'PY'
import json, os, random, sys
work = sys.argv[1]
random.seed(1)

def svg(size, out):
    out.write('<?xml version="1.0" encoding="UTF-8"?>\n<!-- made by an editor -->\n'
              '<svg xmlns="http://www.w3.org/2000/svg" '
              'xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape" '
              'xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd" width="1000" height="1000">\n'
              '  <metadata><rdf>made by hand</rdf></metadata>\n'
              '  <sodipodi:namedview id="view" inkscape:zoom="1"/>\n')
    n, i = 0, 0
    while n < size:
        i += 1
        s = ('  <g id="g%d" inkscape:label="Layer %d" inkscape:groupmode="layer">\n'
             '    <!-- shape %d -->\n'
             '    <rect x="%d" y="%d" width="%d" height="%d" style="fill:#%06x;stroke:none"/>\n'
             '    <path d="M %d %d L %d %d Z" sodipodi:nodetypes="cc"/>\n'
             '    <text x="%d" y="%d"><tspan>label</tspan> <tspan>%d</tspan></text>\n'
             '  </g>\n') % (i, i, i, i % 997, i % 991, 5 + i % 50, 5 + i % 40, i * 2654435761 % 0xFFFFFF,
                            i % 500, i % 499, i % 498, i % 497, i % 900, i % 901, i)
        out.write(s)
        n += len(s)
    out.write('</svg>\n')

def geojson(size, out):
    out.write('{"type": "FeatureCollection", "features": [\n')
    n, i = 0, 0
    while n < size:
        lon, lat = random.uniform(-170, 170), random.uniform(-80, 80)
        points = []
        for k in range(1000):
            lon += random.uniform(-0.001, 0.001)
            lat += random.uniform(-0.001, 0.001)
            points.append('[%.6f, %.6f, %.1f]' % (lon, lat, random.uniform(0, 3000)))
        s = ('%s{"type": "Feature", "properties": {"name": "track %d"}, "geometry": '
             '{"type": "LineString", "coordinates": [%s]}}') % (',\n' if i else '', i, ', '.join(points))
        out.write(s)
        n += len(s)
        i += 1
    out.write('\n]}\n')

def records(size, changed, out):
    out.write('[')
    n, i = 0, 0
    while n < size:
        row = {'id': i, 'name': 'item %d' % i, 'price': '%d.%02d' % (i % 1000, i % 100),
               'tags': ['a', 'b', str(i % 7)], 'meta': {'made': '2024-05-%02d' % (1 + i % 28), 'n': i % 13}}
        if changed and i % 10 == 0:
            row['meta']['n'] += 1
        s = ('' if i == 0 else ',\n') + json.dumps(row)
        out.write(s)
        n += len(s)
        i += 1
    out.write(']\n')

for mb in (int(x) for x in sys.argv[2:]):
    size = mb << 20
    with open(os.path.join(work, 'd%d.svg' % mb), 'w') as f: svg(size, f)
    with open(os.path.join(work, 'r%d.geojson' % mb), 'w') as f: geojson(size, f)
    random.seed(mb)
    with open(os.path.join(work, 'old%d.json' % mb), 'w') as f: records(size, False, f)
    with open(os.path.join(work, 'new%d.json' % mb), 'w') as f: records(size, True, f)
PY

cd "$work"
row() {
  # reader size build command...
  local reader="$1" size="$2" build="$3"
  shift 3
  /usr/bin/time -v -o "$work/time" prlimit --as="$LIMIT" timeout "$TIMEOUT" "$@" >"$work/out" 2>&1 || true
  local kib seconds status note=""
  kib="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time")"
  seconds="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time")"
  status="$(sed -n 's/.*Exit status: //p' "$work/time")"
  [ "$status" = 124 ] && note=" (ended after ${TIMEOUT} s)"
  [ "$status" != 0 ] && [ "$status" != 124 ] && note=" ($(tail -1 "$work/out" | cut -c1-80))"
  printf '%-10s %4s MB  %-6s %6d MB  %9s  exit %s%s\n' "$reader" "$size" "$build" "$((kib / 1024))" "$seconds" \
    "$status" "$note"
  rm -rf ./*"(minified)"* ./*"(geo)"* ./*"(json-diff)"*
}
for size in $SIZES; do
  for reader in $ONLY; do
    for build in before after; do
      bin="$ZINTU"
      if [ "$build" = before ]; then
        [ -n "$BEFORE" ] || continue
        bin="$BEFORE"
      fi
      case "$reader" in
        svg) row "$reader" "$size" "$build" "$bin" run vector.svg-minify "d$size.svg" ;;
        geojson) row "$reader" "$size" "$build" "$bin" run geo.convert "r$size.geojson" ;;
        json-diff) row "$reader" "$size" "$build" "$bin" run text.json-diff "old$size.json" "new$size.json" ;;
      esac
    done
  done
done
