#!/usr/bin/env bash
# Contacts, calendars and GPS tracks at scale: vCard → CSV of CONTACTS contacts and iCalendar →
# CSV of EVENTS events (time and peak memory; no standard tool does either), and GPX → KML and
# GeoJSON of a POINTS-point track against gpsbabel, with peak memory against the file's size.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
CONTACTS="${CONTACTS:-100000}"
EVENTS="${EVENTS:-100000}"
POINTS="${POINTS:-1000000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$CONTACTS" "$EVENTS" "$POINTS" <<'PY'
import sys, datetime
work, contacts, events, points = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
with open(f"{work}/book.vcf", "w", newline="") as f:
    for i in range(contacts):
        f.write(f"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person {i} Müller\r\nN:Müller;Person {i};;;\r\n"
                f"EMAIL;TYPE=INTERNET:p{i}@example.org\r\nTEL;TYPE=CELL:+49 30 {i:07d}\r\n"
                f"ORG:Firma {i % 97}\r\nNOTE:Met at event {i % 13}\\, room {i % 7}\r\nEND:VCARD\r\n")
start = datetime.datetime(2024, 1, 1, 9, 0)
with open(f"{work}/plan.ics", "w", newline="") as f:
    f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n")
    for i in range(events):
        t = start + datetime.timedelta(hours=i)
        f.write(f"BEGIN:VEVENT\r\nUID:{i}@bench\r\nDTSTART:{t:%Y%m%dT%H%M%S}Z\r\n"
                f"DTEND:{t + datetime.timedelta(minutes=30):%Y%m%dT%H%M%S}Z\r\nSUMMARY:Meeting {i} über Planung\r\n"
                f"LOCATION:Room {i % 40}\r\nDESCRIPTION:Agenda item {i}\\nSecond line\r\nEND:VEVENT\r\n")
    f.write("END:VCALENDAR\r\n")
with open(f"{work}/track.gpx", "w") as f:
    f.write('<?xml version="1.0"?>\n<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>\n')
    for i in range(points):
        t = start + datetime.timedelta(seconds=i)
        f.write(f'<trkpt lat="{47 + i * 1e-6:.6f}" lon="{8 + i * 1.3e-6:.6f}"><ele>{400 + i % 100:.1f}</ele>'
                f'<time>{t:%Y-%m-%dT%H:%M:%S}Z</time></trkpt>\n')
    f.write("</trkseg></trk></gpx>\n")
PY
ls -la "$work"

peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
for job in "contacts.vcard-csv book.vcf" "contacts.ics-csv plan.ics"; do
  set -- $job
  hyperfine --runs 3 --prepare "rm -f '$work'/*' ('*" "'$ZINTU' run $1 '$work/$2'"
  rm -f "$work"/*' ('*
  echo "$1 peak RSS: $(peak "$ZINTU" run "$1" "$work/$2") KB for $(du -k "$work/$2" | cut -f1) KB of input"
  rm -f "$work"/*' ('*
done

mkdir -p "$work/theirs"
hyperfine --runs 3 --prepare "rm -f '$work'/*' ('* '$work'/theirs/*" \
  -n "zintu gpx → geojson" "'$ZINTU' run geo.convert '$work/track.gpx'" \
  -n "gpsbabel gpx → geojson" "gpsbabel -t -i gpx -f '$work/track.gpx' -o geojson -F '$work/theirs/t.geojson'"
rm -f "$work"/*' ('*
echo "zintu geo.convert peak RSS: $(peak "$ZINTU" run geo.convert "$work/track.gpx") KB;" \
     "gpsbabel: $(peak gpsbabel -t -i gpx -f "$work/track.gpx" -o kml -F "$work/theirs/t.kml") KB;" \
     "input $(du -k "$work/track.gpx" | cut -f1) KB"
