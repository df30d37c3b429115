#!/usr/bin/env bash
# Sound held to the bytes it is decoded from. Inputs, made here:
#   constant-1k.flac   mono FLAC at 1000 Hz whose 17,962 frames are each one constant subframe of
#                      65,535 samples (about 15 bytes): 267 KB declaring 327 hours
#   constant-44k.flac  the same frames at 44.1 kHz, declaring no length (7.4 hours)
#   constant.mkv       3 s of 160 x 120 pictures with constant-44k.flac's frames as its sound
#   speech.flac        an hour of read speech (espeak-ng reading the licences in
#   speech.opus        /usr/share/common-licenses, joined by sox), 22.05 kHz mono, as FLAC, as
#   speech-6k.opus     Opus at ffmpeg's default rate and as Opus at 6 kbit/s, the densest an
#                      encoder makes speech
#   silence.flac       an hour of digital silence, 44.1 kHz stereo, ffmpeg's FLAC encoder
#   silence.ogg        the same in Vorbis, whose silent packets are a byte each
#   silence-192k.flac  a minute of digital silence at 192 kHz stereo, ffmpeg's FLAC encoder
# and for each the samples it decodes to for each byte of the file and of its packets, as the
# bound counts them (8 bytes more a packet). Then each of OPS on the audio files and
# VIDEO_OPS on the clip, with this build (ZINTU) and, when BEFORE names another build, with that one
# too, each under `prlimit --as` (LIMIT, 4 GiB) and `timeout` (TIMEOUT, 900 s; CLAIM_TIMEOUT, 60 s,
# for the constant frames, which a build without the bound decodes for hours): exit, wall, peak
# RSS, and what it wrote (length) or said. `ffmpeg -c:a aac -b:a 192k` of the honest files for scale.
#   bench/sound-bound.sh                                   (build first)
#   BEFORE=/path/to/old/build/zintu bench/sound-bound.sh
# Knobs: ZINTU, BEFORE, OPS, VIDEO_OPS, FILES, LIMIT (bytes), TIMEOUT, CLAIM_TIMEOUT (seconds),
# MINUTES (60: the length of the speech and the silence).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
BEFORE="${BEFORE:-}"
LIMIT="${LIMIT:-$((4 << 30))}"
TIMEOUT="${TIMEOUT:-900}"
CLAIM_TIMEOUT="${CLAIM_TIMEOUT:-60}"
MINUTES="${MINUTES:-60}"
OPS="${OPS:-audio.convert audio.normalize}"
VIDEO_OPS="${VIDEO_OPS:-video.extract-audio video.convert video.loop}"
FILES="${FILES:-constant-1k.flac constant-44k.flac speech.flac speech.opus speech-6k.opus silence.flac silence.ogg silence-192k.flac}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-sound-bound.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

for tool in ffmpeg ffprobe sox espeak-ng python3 prlimit timeout /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
cd "$WORK"
seconds=$((MINUTES * 60))

# FLAC frames of one constant subframe each: rate, frames, whether the header declares the length.
python3 - <<'EOF'
import struct

def crc8(data):
    c = 0
    for b in data:
        c ^= b
        for _ in range(8):
            c = ((c << 1) ^ 0x07) & 0xFF if c & 0x80 else (c << 1) & 0xFF
    return c

def crc16(data):
    c = 0
    for b in data:
        c ^= b << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x8005) & 0xFFFF if c & 0x8000 else (c << 1) & 0xFFFF
    return c

def number(n):  # the frame number, coded as UTF-8 codes a character
    if n < 0x80:
        return bytes([n])
    if n < 0x800:
        return bytes([0xC0 | n >> 6, 0x80 | n & 0x3F])
    return bytes([0xE0 | n >> 12, 0x80 | (n >> 6) & 0x3F, 0x80 | n & 0x3F])

def constant(path, rate, frames, declared, value=0x400):
    block = 65535
    info = struct.pack('>HH', block, block) + bytes(6)
    info += ((rate << 44) | (15 << 36) | (block * frames if declared else 0)).to_bytes(8, 'big') + bytes(16)
    out = bytearray(b'fLaC\x80' + len(info).to_bytes(3, 'big') + info)
    for n in range(frames):
        head = bytes([0xFF, 0xF8, 0x70, 0x08]) + number(n) + struct.pack('>H', block - 1)
        body = head + bytes([crc8(head), 0x00]) + struct.pack('>h', value)
        out += body + struct.pack('>H', crc16(body))
    open(path, 'wb').write(out)

constant('constant-1k.flac', 1000, 17962, True)
constant('constant-44k.flac', 44100, 17962, False)
EOF
ffmpeg -v error -f lavfi -i "testsrc2=s=160x120:r=10:d=3" -i constant-44k.flac -map 0:v -map 1:a \
  -c:v libx264 -preset ultrafast -c:a copy constant.mkv

texts=()
for t in GPL-3 Apache-2.0 MPL-2.0 GPL-2 LGPL-2.1 Artistic GFDL-1.3; do
  [ -f "/usr/share/common-licenses/$t" ] || continue
  espeak-ng -w "read-$t.wav" -f "/usr/share/common-licenses/$t"
  texts+=("read-$t.wav")
done
sox "${texts[@]}" speech.wav trim 0 "$seconds"
rm -f read-*.wav
ffmpeg -v error -i speech.wav -c:a flac speech.flac
ffmpeg -v error -i speech.wav -c:a libopus speech.opus
ffmpeg -v error -i speech.wav -c:a libopus -b:a 6k speech-6k.opus
rm -f speech.wav
ffmpeg -v error -f lavfi -i "anullsrc=r=44100:cl=stereo" -t "$seconds" -c:a flac silence.flac
ffmpeg -v error -f lavfi -i "anullsrc=r=44100:cl=stereo" -t "$seconds" -c:a libvorbis silence.ogg
ffmpeg -v error -f lavfi -i "anullsrc=r=192000:cl=stereo" -t 60 -c:a flac silence-192k.flac

echo "## inputs"
printf '%-18s %10s %12s %14s %10s %10s\n' file bytes claims decodes "a byte" counted
for f in $FILES constant.mkv; do
  size=$(stat -c %s "$f")
  claim=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f" | awk '{ printf "%.0f s", $1 }')
  [[ "$claim" == "0 s" ]] && claim=none
  if [[ "$f" == constant* ]]; then
    # Decoding them whole is the hours the bound saves: their samples are counted from the frames.
    samples=$(( $(ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=nb_read_packets \
      -of csv=p=0 "$f") * 65535 ))
  else
    samples=$(( $(ffmpeg -v error -i "$f" -map 0:a:0 -f s16le - | wc -c) / 2 ))
  fi
  # The bytes of the sound's packets, and 8 more for each.
  counted=$(ffprobe -v error -select_streams a:0 -show_packets -show_entries packet=size -of csv=p=0 "$f" |
    awk '{ s += $1 + 8 } END { print s }')
  printf '%-18s %10s %12s %14s %10s %10s\n' "$f" "$size" "$claim" "$samples" \
    "$(awk "BEGIN{printf \"%.1f\", $samples / $size}")" "$(awk "BEGIN{printf \"%.1f\", $samples / $counted}")"
done

run() {  # label, zintu, op, file
  local out="$WORK/out" rc=0 start wall written what limit="$TIMEOUT"
  [[ "$4" == constant* ]] && limit="$CLAIM_TIMEOUT"
  rm -rf "$out"; mkdir -p "$out"
  cp "$WORK/$4" "$out/"
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$WORK/rss" prlimit --as="$LIMIT" timeout "$limit" \
    "$2" run "$3" "$out/$4" >"$WORK/paths" 2>"$WORK/err" || rc=$?
  wall=$(awk "BEGIN{printf \"%.2f\", $(date +%s.%N) - $start}")
  written=$(head -1 "$WORK/paths")
  if [ -f "$written" ]; then
    what="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$written") s, $(du -h "$written" | cut -f1)"
  elif [ "$rc" = 124 ]; then
    what="stopped by timeout, $(du -sh "$out" | cut -f1) in the folder"
  else
    what="$(tail -1 "$WORK/err")"
  fi
  printf '%-7s %-20s %-18s %6s %8ss %6s MB  %s\n' "$1" "$3" "$4" "$rc" "$wall" \
    $(($(tail -1 "$WORK/rss") / 1024)) "$what"
  rm -rf "$out"
}

echo
echo "## runs"
printf '%-7s %-20s %-18s %6s %9s %9s  %s\n' build operation file exit wall "peak RSS" "output or message"
for f in $FILES constant.mkv; do
  ops=$OPS
  [ "$f" = constant.mkv ] && ops=$VIDEO_OPS
  for op in $ops; do
    [ -n "$BEFORE" ] && run before "$BEFORE" "$op" "$f"
    run after "$ZINTU" "$op" "$f"
  done
done

echo
echo "## ffmpeg -c:a aac -b:a 192k, for scale"
for f in speech.flac speech.opus speech-6k.opus silence.flac silence.ogg; do
  start=$(date +%s.%N)
  ffmpeg -v error -y -i "$f" -c:a aac -b:a 192k out.m4a
  printf '%-18s %8ss\n' "$f" "$(awk "BEGIN{printf \"%.2f\", $(date +%s.%N) - $start}")"
done
