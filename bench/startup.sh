#!/usr/bin/env bash
# Start-up of headless runs, side by side: this build against another one (BASELINE=<its zintu>)
# and against `cp`. For each command: CPU time (user + system) and peak RSS, the median of RUNS
# runs, and the shared objects it maps; then 1,000 tiny files, one process each, through
# `xargs -n1 -P8`, total CPU.
#   BASELINE=/path/to/older/build/zintu bench/startup.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
BASELINE="${BASELINE:-}"
RUNS="${RUNS:-15}"
FILES="${FILES:-1000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
echo hello > tiny.txt
# Two one-page PDFs, written by hand.
PYTHONPATH="$ROOT/bench" python3 - <<'PY'
from pdfwrite import write_pdf
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"]
write_pdf("a.pdf", objects, header=b"%PDF-1.4\n")
PY
cp a.pdf b.pdf

# median CPU seconds and median peak KB of RUNS runs of "$@" (outputs removed between runs)
measure() {
  local cpu=() rss=()
  for _ in $(seq "$RUNS"); do
    rm -f tiny\ \(copy\)*.txt a\ \(merged\)*.pdf
    /usr/bin/time -f '%U %S %M' -o t.txt "$@" >/dev/null 2>&1 || true
    read -r u s m < <(tail -1 t.txt)
    cpu+=("$(echo "$u + $s" | bc)")
    rss+=("$m")
  done
  printf '%s %s\n' "$(printf '%s\n' "${cpu[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p")" \
                   "$(printf '%s\n' "${rss[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p")"
}

objects() {
  rm -rf ld && mkdir ld
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld/x" "$@" >/dev/null 2>&1 || true
  cat ld/x.* | grep -o 'file=[^ ]*' | sort -u | wc -l
}

row() {
  local label="$1"; shift
  local z="$1"; shift
  read -r cpu rss < <(measure "$z" "$@")
  printf '%-40s %8.3f s %8d KB %6d objects\n' "$label" "$cpu" "$rss" "$(objects "$z" "$@")"
}

for z in "$ZINTU" ${BASELINE:+"$BASELINE"}; do
  echo "== $z"
  row "list" "$z" list
  row "run stub.identity tiny.txt" "$z" run stub.identity tiny.txt
  row "run pdf.merge a.pdf b.pdf" "$z" run pdf.merge a.pdf b.pdf
done
echo "== cp"
read -r cpu rss < <(measure cp tiny.txt copy.txt)
printf '%-40s %8.3f s %8d KB\n' "cp tiny.txt copy.txt" "$cpu" "$rss"

# Many tiny files, one process each: the way find -exec, xargs and GNU parallel call the program.
mkdir -p many && for i in $(seq "$FILES"); do echo "$i" > "many/$i.txt"; done
many() {
  local label="$1"; shift
  rm -f many/*\ \(copy\)*
  /usr/bin/time -f '%U %S %e' -o t.txt bash -c 'ls many/*.txt | xargs -n1 -P8 "$@" >/dev/null 2>&1' _ "$@"
  read -r u s e < <(tail -1 t.txt)
  printf '%-40s %8.2f s CPU %7.2f s wall\n' "$label" "$(echo "$u + $s" | bc)" "$e"
}
echo "== $FILES tiny files, one process each (xargs -n1 -P8)"
many "zintu run stub.identity" "$ZINTU" run stub.identity
[ -n "$BASELINE" ] && many "baseline run stub.identity" "$BASELINE" run stub.identity
rm -f many/*\ \(copy\)*
mkdir -p copies
many "cp" cp -t copies
