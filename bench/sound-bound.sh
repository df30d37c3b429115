#!/usr/bin/env bash
# Sound held to the bytes it is decoded from. Inputs, made here:
#   constant-1k.flac   mono FLAC at 1000 Hz whose 17,962 frames are each one constant subframe of
#                      65,535 samples (about 15 bytes): 267 KB declaring 327 hours
#   constant-44k.flac  the same frames at 44.1 kHz, declaring no length (7.4 hours)
#   constant.mkv       3 s of 160 x 120 pictures with constant-44k.flac's frames as its sound
#   hole.mka           constant-44k.flac's frames in Matroska, and constant.mkv, each followed by
#   hole.mkv           a Void element of HOLE_GB (100) GB that is a hole in the file (sparse)
#   lost.opus          mono Ogg Opus of 300,000 packets of two bytes, each six 20 ms frames of no
#                      bytes (lost sound the decoder makes up): 932 KB declaring 10 hours
#   long-blocks.ogg    silence.ogg with its long blocks made 8,192 samples in the identification
#                      header: its one-byte packets last four times as long, 4 hours in 409 KB
#   speech.flac        an hour of read speech (espeak-ng reading the licences in
#   speech.opus        /usr/share/common-licenses, joined by sox), 22.05 kHz mono, as FLAC, as
#   speech-6k.opus     Opus at ffmpeg's default rate and at 6 kbit/s (the densest an encoder makes
#   speech.ogg         speech), as Vorbis, MP3 and AAC at ffmpeg's defaults, and as the WAV itself:
#   speech.mp3         the real hour in each codec
#   speech.m4a
#   speech.wav
#   silence.flac       an hour of digital silence, 44.1 kHz stereo, ffmpeg's FLAC encoder
#   silence.ogg        the same in Vorbis, whose silent packets are a byte each
#   silence-192k.flac  a minute of digital silence at 192 kHz stereo, ffmpeg's FLAC encoder
#   five-hertz.wav     a day of a sensor at 5 Hz, 8-bit mono (432,000 samples)
#   ten-hertz.wav      a day at 10 Hz, 16-bit mono (864,000 samples), which AAC carries at 7350 Hz
# and for each the samples it decodes to for each byte of the file and for each byte of its
# packets (the holes: their frames'). Then OPS on the audio files, VIDEO_OPS on the clips, LOW_OPS
# on five-hertz.wav and audio.convert (M4A) on ten-hertz.wav, with this build (ZINTU) and, when
# BEFORE names another build, with that one too, each under `prlimit --as` (LIMIT, 4 GiB) and
# `timeout` (TIMEOUT, 900 s; CLAIM_TIMEOUT, 60 s, for the files that claim more than their bytes,
# which a build without the bound decodes for hours): exit, wall, peak RSS, and what it wrote
# (length) or said. `ffmpeg -c:a aac -b:a 192k` of the honest files for scale.
#   bench/sound-bound.sh                                   (build first)
#   BEFORE=/path/to/old/build/zintu bench/sound-bound.sh
# Knobs: ZINTU, BEFORE, OPS, VIDEO_OPS, LOW_OPS, FILES, LIMIT (bytes), TIMEOUT, CLAIM_TIMEOUT
# (seconds), MINUTES (60: the length of the speech and the silence), HOLE_GB.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
BEFORE="${BEFORE:-}"
LIMIT="${LIMIT:-$((4 << 30))}"
TIMEOUT="${TIMEOUT:-900}"
CLAIM_TIMEOUT="${CLAIM_TIMEOUT:-60}"
MINUTES="${MINUTES:-60}"
HOLE_GB="${HOLE_GB:-100}"
OPS="${OPS:-audio.convert audio.normalize}"
VIDEO_OPS="${VIDEO_OPS:-video.extract-audio video.convert video.loop}"
LOW_OPS="${LOW_OPS:-audio.reverse audio.trim audio.fade audio.normalize}"
FILES="${FILES:-constant-1k.flac constant-44k.flac constant.mkv hole.mka hole.mkv lost.opus long-blocks.ogg speech.flac speech.opus speech-6k.opus speech.ogg speech.mp3 speech.m4a speech.wav silence.flac silence.ogg silence-192k.flac five-hertz.wav ten-hertz.wav}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-sound-bound.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

for tool in ffmpeg ffprobe sox espeak-ng python3 prlimit timeout /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
cd "$WORK"
seconds=$((MINUTES * 60))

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
ffmpeg -v error -i speech.wav -c:a libvorbis speech.ogg
ffmpeg -v error -i speech.wav -c:a libmp3lame speech.mp3
ffmpeg -v error -i speech.wav -c:a aac speech.m4a
ffmpeg -v error -f lavfi -i "anullsrc=r=44100:cl=stereo" -t "$seconds" -c:a flac silence.flac
ffmpeg -v error -f lavfi -i "anullsrc=r=44100:cl=stereo" -t "$seconds" -c:a libvorbis silence.ogg
ffmpeg -v error -f lavfi -i "anullsrc=r=192000:cl=stereo" -t 60 -c:a flac silence-192k.flac
ffmpeg -v error -f lavfi -i "aevalsrc=0.5*sin(0.9*t):s=5:d=86400" -c:a pcm_u8 five-hertz.wav
ffmpeg -v error -f lavfi -i "aevalsrc=0.5*sin(0.9*t):s=10:d=86400" -c:a pcm_s16le ten-hertz.wav

# FLAC frames of one constant subframe each, Opus packets that hold no sound, and silence.ogg's
# long blocks made 8,192 samples: the identification header's block sizes, and its page's CRC.
python3 - <<'EOF'
import struct

def crc(data, bits, poly):  # most significant bit first, from zero: FLAC's CRC-8 and -16, Ogg's
    top, mask, c = 1 << (bits - 1), (1 << bits) - 1, 0
    for b in data:
        c ^= b << (bits - 8)
        for _ in range(8):
            c = ((c << 1) ^ poly) & mask if c & top else (c << 1) & mask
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
        body = head + bytes([crc(head, 8, 0x07), 0x00]) + struct.pack('>h', value)
        out += body + struct.pack('>H', crc(body, 16, 0x8005))
    open(path, 'wb').write(out)

constant('constant-1k.flac', 1000, 17962, True)
constant('constant-44k.flac', 44100, 17962, False)

def page(packets, sequence, granule, flags):  # one Ogg page of whole packets
    out = bytearray(b'OggS\0' + bytes([flags]) + struct.pack('<qII', granule, 1, sequence) + bytes(4))
    out += bytes([len(packets)]) + bytes(len(p) for p in packets) + b''.join(packets)
    out[22:26] = struct.pack('<I', crc(out, 32, 0x04C11DB7))
    return bytes(out)

# CELT, 20 ms frames, code 3: six frames of equal size, here none.
head = b'OpusHead' + bytes([1, 1]) + bytes(2) + struct.pack('<I', 48000) + bytes(3)
tags = b'OpusTags' + struct.pack('<I', 5) + b'bench' + bytes(4)
out = bytearray(page([head], 0, 0, 2) + page([tags], 1, 0, 0))
packets, done, sequence = 300000, 0, 2
while done < packets:
    n = min(255, packets - done)
    done += n
    out += page([b'\xfb\x06'] * n, sequence, done * 5760, 4 if done == packets else 0)
    sequence += 1
open('lost.opus', 'wb').write(out)

data = bytearray(open('silence.ogg', 'rb').read())
at = data.find(b'\x01vorbis')
data[at + 28] = 13 << 4 | data[at + 28] & 0x0F
length = 27 + data[26] + sum(data[27:27 + data[26]])
data[22:26] = bytes(4)
data[22:26] = crc(data[:length], 32, 0x04C11DB7).to_bytes(4, 'little')
open('long-blocks.ogg', 'wb').write(data)
EOF
ffmpeg -v error -f lavfi -i "testsrc2=s=160x120:r=10:d=3" -i constant-44k.flac -map 0:v -map 1:a \
  -c:v libx264 -preset ultrafast -c:a copy constant.mkv
ffmpeg -v error -i constant-44k.flac -c:a copy hole.mka
cp constant.mkv hole.mkv

# The holes: each segment made of unknown size, so that a Void element past its clusters lies in
# it, and the Void left unwritten.
python3 - "$HOLE_GB" <<'EOF'
import os
import sys

hole = int(sys.argv[1]) << 30
for name in ('hole.mka', 'hole.mkv'):
    data = bytearray(open(name, 'rb').read())
    at = data.find(bytes.fromhex('18538067'))
    data[at + 4:at + 12] = bytes.fromhex('01ffffffffffffff')
    data += bytes([0xEC, 0x01]) + hole.to_bytes(7, 'big')
    open(name, 'wb').write(data)
    os.truncate(name, len(data) + hole)
EOF

echo "## inputs"
printf '%-18s %13s %12s %14s %10s %14s\n' file bytes claims decodes "a byte" "a packet byte"
for f in $FILES; do
  size=$(stat -c %s "$f")
  # A demuxer reads a hole through: the holes' figures are their frames'.
  probed="$f"
  [ "$f" = hole.mka ] && probed=constant-44k.flac
  [ "$f" = hole.mkv ] && probed=constant.mkv
  claim=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$probed" | awk '{ printf "%.0f s", $1 }')
  [[ "$claim" == "0 s" ]] && claim=none
  if [[ "$probed" == constant* ]]; then
    # Decoding them whole is the hours the bound saves: their samples are counted from the frames.
    samples=$(( $(ffprobe -v error -select_streams a:0 -count_packets -show_entries stream=nb_read_packets \
      -of csv=p=0 "$probed") * 65535 ))
  else
    samples=$(( $(ffmpeg -v error -i "$probed" -map 0:a:0 -f s16le - | wc -c) / 2 ))
  fi
  packets=$(ffprobe -v error -select_streams a:0 -show_packets -show_entries packet=size -of csv=p=0 "$probed" |
    awk '{ s += $1 } END { print s }')
  printf '%-18s %13s %12s %14s %10s %14s\n' "$f" "$size" "$claim" "$samples" \
    "$(awk "BEGIN{printf \"%.1f\", $samples / $size}")" "$(awk "BEGIN{printf \"%.1f\", $samples / $packets}")"
done

run() {  # label, zintu, op, file
  local out="$WORK/out" rc=0 start wall written what limit="$TIMEOUT"
  [[ "$4" == constant* || "$4" == hole* || "$4" == lost* || "$4" == long-blocks* ]] && limit="$CLAIM_TIMEOUT"
  rm -rf "$out"; mkdir -p "$out"
  cp --sparse=always "$WORK/$4" "$out/"
  # What the run has written so far, each second: a run stopped by the timeout leaves nothing.
  (while sleep 1; do du -sb --exclude="$4" "$out" | cut -f1; done >"$WORK/sizes" 2>/dev/null) &
  local sampler=$!
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$WORK/rss" prlimit --as="$LIMIT" timeout "$limit" \
    "$2" run "$3" "$out/$4" >"$WORK/paths" 2>"$WORK/err" || rc=$?
  wall=$(awk "BEGIN{printf \"%.2f\", $(date +%s.%N) - $start}")
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  written=$(head -1 "$WORK/paths")
  if [ -f "$written" ]; then
    what="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$written") s, $(du -h "$written" | cut -f1)"
  elif [ "$rc" = 124 ]; then
    what="stopped by timeout, $(sort -n "$WORK/sizes" | tail -1 | awk '{ printf "%.1f MB", $1 / 1e6 }') written"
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
for f in $FILES; do
  case "$f" in
    *.mkv) ops=$VIDEO_OPS ;;
    five-hertz.wav) ops=$LOW_OPS ;;
    ten-hertz.wav) ops=audio.convert ;;
    *) ops=$OPS ;;
  esac
  for op in $ops; do
    [ -n "$BEFORE" ] && run before "$BEFORE" "$op" "$f"
    run after "$ZINTU" "$op" "$f"
  done
done

echo
echo "## ffmpeg -c:a aac -b:a 192k, for scale"
for f in speech.flac speech.opus speech-6k.opus speech.ogg speech.mp3 speech.m4a speech.wav silence.flac silence.ogg; do
  start=$(date +%s.%N)
  ffmpeg -v error -y -i "$f" -c:a aac -b:a 192k out.m4a
  printf '%-18s %8ss\n' "$f" "$(awk "BEGIN{printf \"%.2f\", $(date +%s.%N) - $start}")"
done
