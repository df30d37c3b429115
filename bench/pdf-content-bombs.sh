#!/usr/bin/env bash
# Peak memory of every PDF operation on two small PDFs whose page content inflates to gigabytes:
# a 2 MB file whose one page's content is one Flate stream of 1 GiB of path operators, and one
# whose page names that stream twice (2 GiB). Each run is bounded (`prlimit --as`, `timeout`);
# prints operation, file, peak resident size (/usr/bin/time %M), seconds, exit status and the
# last line of stderr. The goal is under 300 MB for every run, with an output or a refusal that
# names the file.
# OPS="pdf.nup pdf.compress" limits the runs to those operations.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
LIMIT="${LIMIT:-3500000000}"
SECONDS_EACH="${SECONDS_EACH:-150}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

PYTHONPATH="$ROOT/bench" python3 - "$work/one-stream.pdf" "$work/two-streams.pdf" <<'PY'
from pdfwrite import write_pdf
import sys, zlib

def inflating(size):
    # Path operators repeated: deflate packs 1 GiB of them into about 2 MB.
    deflate = zlib.compressobj(9)
    chunk = b"0 0 m 1 1 l S\n" * 74898
    return b"".join(deflate.compress(chunk) for _ in range(size >> 20)) + deflate.flush()

def write(path, streams, data):
    # The content stream is object 4; the page names it `streams` times.
    contents = b"4 0 R" if streams == 1 else b"[" + b" ".join([b"4 0 R"] * streams) + b"]"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + contents + b" >>",
               b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"]
    write_pdf(path, objects)

data = inflating(1 << 30)
write(sys.argv[1], 1, data)
write(sys.argv[2], 2, data)
PY

ops="${OPS:-$("$ZINTU" list | awk '{print $1}' | grep -E '^pdf\.')}"
printf '%-22s %-16s %8s %8s %4s  %s\n' operation file "peak MB" seconds exit "last line of stderr"
for op in $ops; do
  for file in one-stream two-streams; do
    out="$work/$op-$file"
    mkdir -p "$out"
    cp "$work/$file.pdf" "$out/"
    /usr/bin/time -f "%M %e" -o "$work/time" timeout "$SECONDS_EACH" prlimit --as="$LIMIT" \
      "$ZINTU" run "$op" "$out/$file.pdf" > "$work/stdout" 2> "$work/stderr"
    status=$?
    read -r kb seconds < <(tail -n 1 "$work/time")
    printf '%-22s %-16s %8d %8s %4d  %s\n' "$op" "$file" $((kb / 1024)) "$seconds" "$status" \
      "$(grep -v '^Command exited' "$work/stderr" | tail -n 1 | cut -c1-100)"
    rm -rf "$out"
  done
done
