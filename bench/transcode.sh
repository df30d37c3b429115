#!/usr/bin/env bash
# Text transcoding against iconv: `subtitle.encoding` of a Windows-1251 SRT of CUES (200,000)
# cues (about 15 MB) against `iconv -f CP1251 -t UTF-8`, and `text.encoding` of LATIN_MB (200) MB
# of ISO Latin-1 against `iconv -f latin1 -t utf-8`. For each: hyperfine's ratio, CPU time
# (user + sys, median of RUNS) and peak RSS (/usr/bin/time), and whether the outputs are the
# same bytes. Before them, the program's start alone: CPU time, peak RSS and the objects the
# dynamic linker maps for `subtitle.encoding` of a one-cue SRT. BASELINE=<another zintu> adds that
# build's figures beside this one's.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
BASELINE="${BASELINE:-}"
CUES="${CUES:-200000}"
LATIN_MB="${LATIN_MB:-200}"
RUNS="${RUNS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$CUES" "$LATIN_MB" <<'PY'
import sys
work, cues, latin_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(f"{work}/ru.srt", "w", encoding="cp1251", newline="") as f:
    for n in range(cues):
        s = n * 3
        f.write(f"{n + 1}\r\n00:{s // 60 % 60:02d}:{s % 60:02d},000 --> 00:{s // 60 % 60:02d}:{s % 60:02d},500\r\n"
                f"Строка {n}: съешь же ещё этих мягких булок\r\n\r\n")
line = "Ligne: café crème, naïve façade, à bientôt.\n".encode("latin-1")
with open(f"{work}/latin.txt", "wb") as f:
    f.write(line * (latin_mb * 1024 * 1024 // len(line)))
PY
ls -l "$work/ru.srt" "$work/latin.txt"

# CPU seconds (user + sys) and peak RSS in MB of one run, as "cpu rss".
measure() {
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >/dev/null
  awk '{printf "%.2f s CPU, %.0f MB peak", $1 + $2, $3 / 1024}' "$work/time"
}

row() {  # title, output to remove, iconv charset, input, zintu operation
  local title="$1" output="$2" charset="$3" input="$4" op="$5"
  echo "== $title"
  iconv -f "$charset" -t UTF-8 "$input" >"$work/iconv.out"
  local builds=("$ZINTU")
  [ -n "$BASELINE" ] && builds+=("$BASELINE")
  local commands=()
  for z in "${builds[@]}"; do commands+=("'$z' run $op '$input'"); done
  hyperfine -r "$RUNS" -N --prepare "rm -f '$output'" "${commands[@]}" \
    "sh -c \"iconv -f $charset -t UTF-8 '$input' > '$work/iconv.out'\""
  for z in "${builds[@]}"; do
    rm -f "$output"
    echo "$z: $(measure "$z" run "$op" "$input")"
    cmp -s "$output" "$work/iconv.out" && echo "  output equals iconv's" || echo "  output DIFFERS from iconv's"
  done
  echo "iconv: $(measure sh -c "iconv -f $charset -t UTF-8 '$input' > '$work/iconv.out'")"
  rm -f "$output"
}

printf '1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n' >"$work/one.srt"
echo "== start: subtitle.encoding of a one-cue SRT"
for z in "$ZINTU" ${BASELINE:+"$BASELINE"}; do
  rm -f "$work/one (utf8).srt"
  objects="$(LD_DEBUG=files "$z" run subtitle.encoding "$work/one.srt" 2>&1 >/dev/null | grep -c 'file=')"
  rm -f "$work/one (utf8).srt"
  echo "$z: $(measure "$z" run subtitle.encoding "$work/one.srt"), $objects file= lines from the dynamic linker"
  rm -f "$work/one (utf8).srt"
done

row "Windows-1251 SRT → UTF-8 ($CUES cues)" "$work/ru (utf8).srt" CP1251 "$work/ru.srt" subtitle.encoding
row "Latin-1 → UTF-8 ($LATIN_MB MB)" "$work/latin (encoded).txt" ISO-8859-1 "$work/latin.txt" text.encoding
