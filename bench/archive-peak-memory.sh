#!/usr/bin/env bash
# Peak resident memory and time of extracting one ~1 GB ZIP: `zintu run archive.zip-extract`
# against `bsdtar -xf` and `unzip` on the same file. The archive holds a few large files, three
# quarters random (stored as is) and one quarter text (deflated), made by `zip` in the temporary
# folder. Prints one Markdown row per tool for bench/README.md.
#   bench/archive-peak-memory.sh [files] [MiB per file]     (build first: scripts/run list)
# Knobs: RUNS (default 3; the best time and the largest peak are reported), ZINTU (the binary).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
FILES="${1:-4}"
MIB="${2:-340}"
RUNS="${RUNS:-3}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-archive-memory.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

for tool in bsdtar unzip zip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }

mkdir -p "$WORK/data"
random=$((MIB * 3 / 4))
for i in $(seq 1 "$FILES"); do
  {
    head -c "$((random << 20))" /dev/urandom
    # yes ends on the broken pipe, which pipefail would count as a failure.
    (yes "line $i of text that compresses well, repeated to fill a quarter of the file" || true) |
      head -c "$(((MIB - random) << 20))"
  } > "$WORK/data/part$i.bin"
done
(cd "$WORK" && zip -q -r big.zip data)
rm -rf "$WORK/data"
archive_mb=$(( $(stat -c %s "$WORK/big.zip") >> 20 ))
echo "archive: $archive_mb MiB holding $FILES x $MIB MiB" >&2

# One run: "seconds peak-KiB", after clearing what the previous run wrote.
measure() {
  rm -rf "$WORK/out" "$WORK/big (extracted)"*
  mkdir -p "$WORK/out"
  /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/stderr" || {
    cat "$WORK/stderr" >&2
    exit 1
  }
  cat "$WORK/time"
}

row() {
  local label="$1"; shift
  measure "$@" >/dev/null  # warm the page cache
  local best="" peak=0
  for _ in $(seq 1 "$RUNS"); do
    read -r seconds kib < <(measure "$@")
    if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then best="$seconds"; fi
    if [ "$kib" -gt "$peak" ]; then peak="$kib"; fi
  done
  printf '| %s | %s MiB | %s s | %d MB |\n' "$label" "$archive_mb" "$best" $((peak / 1024))
}

echo "| command | archive | time (best of $RUNS) | peak RSS |"
echo "|---|---|---|---|"
row "zintu run archive.zip-extract" "$ZINTU" run archive.zip-extract "$WORK/big.zip"
row "bsdtar -xf" bsdtar -xf "$WORK/big.zip" -C "$WORK/out"
row "unzip -q" unzip -q "$WORK/big.zip" -d "$WORK/out"
