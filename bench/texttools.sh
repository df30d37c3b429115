#!/usr/bin/env bash
# The text tools' transforms (through build/zintu-bench-texttool, built with
# -DZINTU_BUILD_BENCH=ON) against the standard tools: a 1 GiB hash against sha256sum, 256 MB
# through Base64, Base32, hex and quoted-printable, and 100,000 Punycode labels against idn2.
# Peak memory of each from /usr/bin/time. Sizes: HASH_MB (1024), CODEC_MB (256), LABELS (100000).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL="$ROOT/build/zintu-bench-texttool"
[ -x "$TOOL" ] || { echo "build with -DZINTU_BUILD_BENCH=ON first" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

head -c "$(( ${HASH_MB:-1024} * 1024 * 1024 ))" /dev/urandom > "$WORK/hash.bin"
head -c "$(( ${CODEC_MB:-256} * 1024 * 1024 ))" /dev/urandom | base64 -w 100 > "$WORK/text.txt"
python3 -c '
import random, sys
random.seed(7)
letters = "abcdefghijklmnopqrstuvwxyzäöüéèçñ"
labels = ["".join(random.choice(letters) for _ in range(random.randint(3, 20))) for _ in range(int(sys.argv[1]))]
open(sys.argv[2], "w").write("\n".join(labels) + "\n")
open(sys.argv[3], "w").write(".".join(labels))
' "${LABELS:-100000}" "$WORK/labels.lines" "$WORK/labels.dots"

peak() { /usr/bin/time -f "  peak RSS %M KB: $*" "$@" > /dev/null; }

echo "== hash of $(du -h "$WORK/hash.bin" | cut -f1)"
hyperfine -w 1 -r 3 "sha256sum $WORK/hash.bin" "$TOOL dev.hash < $WORK/hash.bin"
peak sh -c "$TOOL dev.hash < $WORK/hash.bin"

for pair in "dev.base64|base64 -w0" "dev.base32|basenc --base32 -w0" "dev.hex-bytes|xxd -p" "dev.quoted-printable|qprint -e"; do
  id="${pair%%|*}"; standard="${pair#*|}"
  echo "== $id against $standard"
  hyperfine -w 1 -r 3 "$standard < $WORK/text.txt > /dev/null" "$TOOL $id < $WORK/text.txt > /dev/null"
  peak sh -c "$TOOL $id < $WORK/text.txt"
done

echo "== Punycode of ${LABELS:-100000} labels"
hyperfine -w 1 -r 3 "idn2 --quiet < $WORK/labels.lines > /dev/null" "$TOOL dev.punycode < $WORK/labels.dots > /dev/null"
