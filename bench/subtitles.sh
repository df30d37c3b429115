#!/usr/bin/env bash
# Caption files against the standard tools: a CUES (200,000)-cue SRT (about 12 MB) converted to
# WebVTT against `ffmpeg -i in.srt out.vtt`, and a Windows-1251 SRT of about the same size
# repaired to UTF-8 against `iconv -f CP1251 -t UTF-8`; hyperfine's ratio and peak RSS
# (/usr/bin/time -f %M) of each.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
CUES="${CUES:-200000}"
RUNS="${RUNS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$CUES" <<'PY'
import sys
work, cues = sys.argv[1], int(sys.argv[2])
def stamp(ms):
    return f"{ms // 3600000:02d}:{ms // 60000 % 60:02d}:{ms // 1000 % 60:02d},{ms % 1000:03d}"
def srt(text):
    return "".join(f"{i + 1}\n{stamp(i * 3000)} --> {stamp(i * 3000 + 2500)}\n{text(i)}\n\n" for i in range(cues))
with open(f"{work}/in.srt", "w", encoding="utf-8") as f:
    f.write(srt(lambda i: f"Line {i} of the captions, <i>spoken</i>"))
with open(f"{work}/ru.srt", "w", encoding="cp1251") as f:
    f.write(srt(lambda i: f"Строка {i}: съешь ещё этих булок"))
PY
ls -l "$work"/in.srt "$work"/ru.srt

echo "== SRT → WebVTT"
hyperfine -r "$RUNS" -N --prepare "rm -f '$work/in (converted).vtt' '$work/ref.vtt'" \
  "'$ZINTU' run subtitle.convert '$work/in.srt'" \
  "ffmpeg -nostdin -v error -y -i '$work/in.srt' '$work/ref.vtt'"
rm -f "$work/in (converted).vtt"
/usr/bin/time -f "zintu peak RSS %M KB" "$ZINTU" run subtitle.convert "$work/in.srt" >/dev/null
/usr/bin/time -f "ffmpeg peak RSS %M KB" ffmpeg -nostdin -v error -y -i "$work/in.srt" "$work/ref.vtt"

echo "== Windows-1251 → UTF-8"
hyperfine -r "$RUNS" -N --prepare "rm -f '$work/ru (utf8).srt'" \
  "'$ZINTU' run subtitle.encoding '$work/ru.srt'" \
  "sh -c \"iconv -f CP1251 -t UTF-8 '$work/ru.srt' > '$work/ru-iconv.srt'\""
rm -f "$work/ru (utf8).srt"
/usr/bin/time -f "zintu peak RSS %M KB" "$ZINTU" run subtitle.encoding "$work/ru.srt" >/dev/null
cmp "$work/ru (utf8).srt" "$work/ru-iconv.srt" && echo "repair output equals iconv's"
