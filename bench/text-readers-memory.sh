#!/usr/bin/env bash
# Peak memory of the readers of long text against the size of their input: Markdown → HTML, Text →
# PDF of plain text and of Markdown, Text Diff of two files of one size, and the e-mail extractor
# on a message of one Base64 attachment, each at SIZES megabytes (16 100 200) and for each build
# named (ZINTU, and BEFORE when set: another build's zintu). Prints a row per reader, size and
# build: peak RSS (/usr/bin/time -f %M), wall time and exit status. TIMEOUT (seconds, 600) ends a
# run that takes longer, which the row says.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
BEFORE="${BEFORE:-}"
SIZES="${SIZES:-16 100 200}"
ONLY="${ONLY:-markdown pdf-text pdf-markdown diff eml}"
TIMEOUT="${TIMEOUT:-600}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$work" $SIZES <<'PY'
import base64, os, random, sys
work = sys.argv[1]
random.seed(1)
words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut "
         "labore et dolore magna aliqua café naïve").split()
def sentence():
    return " ".join(random.choice(words) for _ in range(random.randint(8, 14)))
def markdown(size):
    out, n, i = [], 0, 0
    while n < size:
        i += 1
        if i % 20 == 1: s = "## Section %d\n\n" % i
        elif i % 7 == 0: s = "- item *%s* and **%s**\n- second `code`\n\n" % (sentence(), sentence())
        elif i % 11 == 0: s = "> %s\n> %s\n\n" % (sentence(), sentence())
        elif i % 13 == 0: s = "```\n%s\n%s\n```\n\n" % (sentence(), sentence())
        else: s = "%s\n%s [link](https://example.com/%d) %s\n\n" % (sentence(), sentence(), i, sentence())
        out.append(s); n += len(s.encode())
    return "".join(out).encode()
base = markdown(16 << 20)
for mb in (int(x) for x in sys.argv[2:]):
    size = mb << 20
    text = (base * (size // len(base) + 1))[:size]
    text = text[:text.rfind(b"\n") + 1]
    for name in ("m%d.md" % mb, "t%d.txt" % mb, "a%d.txt" % mb):
        open(os.path.join(work, name), "wb").write(text)
    lines = text.split(b"\n")
    for k in range(0, len(lines), 997): lines[k] += b" changed"
    open(os.path.join(work, "b%d.txt" % mb), "wb").write(b"\n".join(lines))
    with open(os.path.join(work, "e%d.eml" % mb), "wb") as f:
        f.write(b"From: A <a@example.com>\r\nTo: B <b@example.com>\r\nSubject: big\r\n"
                b"MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
                b"--XYZ\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello there.\r\n"
                b"--XYZ\r\nContent-Type: application/octet-stream\r\n"
                b"Content-Disposition: attachment; filename=\"data.bin\"\r\n"
                b"Content-Transfer-Encoding: base64\r\n\r\n")
        f.write(base64.encodebytes(os.urandom(size * 3 // 4)).replace(b"\n", b"\r\n"))
        f.write(b"--XYZ--\r\n")
PY

cd "$work"
# row READER SIZE BUILD COMMAND...: runs the command and prints its row.
row() {
  local reader="$1" size="$2" build="$3"
  shift 3
  /usr/bin/time -o "$work/time" -f '%M %e %x' timeout "$TIMEOUT" "$@" >/dev/null 2>&1 || true
  read -r kib seconds status < <(tail -1 "$work/time")
  local note=""
  [ "$status" = 124 ] && note=" (ended after ${TIMEOUT} s)"
  printf '%-13s %4s MB  %-6s %6.0f MB  %7.1f s  exit %s%s\n' "$reader" "$size" "$build" "$((kib / 1024))" "$seconds" "$status" "$note"
  rm -rf ./*"(rendered)"* ./*"(pdf)"* ./*"(diff)"* ./*"(email)"*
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
        markdown) row "$reader" "$size" "$build" "$bin" run text.markdown "m$size.md" ;;
        pdf-text) row "$reader" "$size" "$build" "$bin" run text.to-pdf "t$size.txt" ;;
        pdf-markdown) row "$reader" "$size" "$build" "$bin" run text.to-pdf "m$size.md" ;;
        diff) row "$reader" "$size" "$build" "$bin" run text.diff "a$size.txt" "b$size.txt" ;;
        eml) row "$reader" "$size" "$build" "$bin" run contacts.eml-extract "e$size.eml" ;;
      esac
    done
  done
done
