#!/usr/bin/env bash
# ZIP against the standard tools, each pair on the same input in one run:
#   create    a ~1 GB tree of mixed files (bench/make-tree.py): zintu against zip -r -6
#   small     the 20,000 small files (below): zintu against zip -r -6
#   random    ~1 GB of random bytes in files of mixed sizes: zintu against zip -r -0
#   extract   the tree's archive and an archive of 20,000 small files: zintu against bsdtar -xf
#   aes       AES-256 of the 20,000 small files: zintu against 7z a -tzip -mem=AES256
# Each part prints hyperfine's comparison (its "times faster" line is the ratio), the cores the
# tools could use, and the peak resident memory of one run of each (/usr/bin/time -v).
#   bench/zip.sh [part...]          (default: all five)
# Build first: scripts/test (or any build) for build/zintu, and for the AES part
#   cmake -S . -B build -DZINTU_BUILD_BENCH=ON && cmake --build build --target zintu_zip_bench
# Knobs: CPUS (a taskset list: CPUS=0,1 runs both tools on two cores), SIZE (MB of the trees,
# default 1000), SMALL (small files, default 20000), RUNS (default 3), ZINTU (the binary).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
AESDRIVER="$ROOT/build/bench/zintu_zip_bench"
SIZE="${SIZE:-1000}"
SMALL="${SMALL:-20000}"
RUNS="${RUNS:-3}"
PARTS=("$@")
[ ${#PARTS[@]} -gt 0 ] || PARTS=(create small random extract aes)

for tool in hyperfine zip unzip bsdtar 7z python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }

PIN=()
if [ -n "${CPUS:-}" ]; then PIN=(taskset -c "$CPUS"); fi
CORES="$("${PIN[@]}" nproc)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-zip-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Peak resident memory of one run, in MB.
peak() {
  local label="$1"; shift
  "${PIN[@]}" /usr/bin/time -v -o "$WORK/time.txt" "$@" >/dev/null 2>&1
  printf '  peak %-34s %6d MB\n' "$label" \
    $(( $(awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time.txt") / 1024 ))
}
compare() {  # name-a command-a name-b command-b prepare
  hyperfine --warmup 1 --runs "$RUNS" --prepare "$5" -n "$1" "${PIN[*]} $2" -n "$3" "${PIN[*]} $4"
}

tree() { [ -d tree ] || python3 "$ROOT/bench/make-tree.py" tree "$SIZE" >&2; }
small() {
  [ -d small ] || python3 - "$SMALL" <<'EOF'
import os, random, sys
rng = random.Random(1)
for i in range(int(sys.argv[1])):
    folder = "small/d%02d" % (i % 50)
    os.makedirs(folder, exist_ok=True)
    with open("%s/f%05d.txt" % (folder, i), "wb") as out:
        out.write((b"some text line %d\n" % i) * rng.randint(1, 60))
EOF
}

# zintu's archive of a folder against zip -r -6's.
create_against_zip() {
  local clean="rm -f out.zip \"$1 (archive).zip\""
  compare zintu "$ZINTU run archive.zip-create $1" "zip -r -6" "zip -q -r -6 out.zip $1" "$clean"
  eval "$clean"; peak "zintu run archive.zip-create" "$ZINTU" run archive.zip-create "$1"
  eval "$clean"; peak "zip -r -6" zip -q -r -6 out.zip "$1"
  eval "$clean"
}

echo "cores: $CORES"
for part in "${PARTS[@]}"; do
  case "$part" in
    create)
      tree
      echo "== create: $(du -sm tree | cut -f1) MB in $(find tree -type f | wc -l) files"
      create_against_zip tree
      ;;
    small)
      small
      echo "== create: $(find small -type f | wc -l) small files"
      create_against_zip small
      ;;
    random)
      if [ ! -d random ]; then
        python3 - "$SIZE" <<'EOF'
import os, random, sys
rng = random.Random(7)
sizes = [200, 2_000, 20_000, 200_000, 2_000_000, 20_000_000]
total, written, index = int(float(sys.argv[1]) * 1e6), 0, 0
while written < total:
    size = min(rng.choice(sizes) * rng.randint(1, 4), total - written)
    os.makedirs("random/d%02d" % (index % 37), exist_ok=True)
    with open("random/d%02d/f%05d.bin" % (index % 37, index), "wb") as out:
        out.write(os.urandom(size))
    written += size
    index += 1
EOF
      fi
      echo "== create, incompressible: $(du -sm random | cut -f1) MB in $(find random -type f | wc -l) files"
      clean='rm -f out.zip "random (archive).zip"'
      compare zintu "$ZINTU run archive.zip-create random" "zip -r -0" "zip -q -r -0 out.zip random" "$clean"
      eval "$clean"; peak "zintu run archive.zip-create" "$ZINTU" run archive.zip-create random
      eval "$clean"; peak "zip -r -0" zip -q -r -0 out.zip random
      eval "$clean"
      rm -rf random
      ;;
    extract)
      tree
      small
      for name in tree small; do
        [ -f "$name.zip" ] || { "$ZINTU" run archive.zip-create "$name" >/dev/null && mv "$name (archive).zip" "$name.zip"; }
        echo "== extract: $name.zip, $(du -sm "$name.zip" | cut -f1) MB, $(unzip -Z1 "$name.zip" | wc -l) entries"
        clean="rm -rf x \"$name (extracted)\" && mkdir x"
        compare zintu "$ZINTU run archive.zip-extract $name.zip" "bsdtar -xf" "bsdtar -xf $name.zip -C x" "$clean"
        eval "$clean"; peak "zintu run archive.zip-extract" "$ZINTU" run archive.zip-extract "$name.zip"
        eval "$clean"; peak "bsdtar -xf" bsdtar -xf "$name.zip" -C x
        eval "$clean"
      done
      ;;
    aes)
      [ -x "$AESDRIVER" ] || { echo "missing: $AESDRIVER (configure with -DZINTU_BUILD_BENCH=ON)" >&2; exit 1; }
      small
      echo "== AES-256 create: $(find small -type f | wc -l) small files"
      clean='rm -f aes.zip'
      compare zintu "$AESDRIVER aes.zip bench-password small" "7z -mem=AES256" \
        "7z a -bd -tzip -mx=5 -mem=AES256 -pbench-password aes.zip small" "$clean"
      eval "$clean"; peak "zintu AES-256" "$AESDRIVER" aes.zip bench-password small
      7z t -pbench-password aes.zip >/dev/null || { echo "7z t failed on zintu's AES archive" >&2; exit 1; }
      eval "$clean"; peak "7z a -tzip -mem=AES256" 7z a -bd -tzip -mx=5 -mem=AES256 -pbench-password aes.zip small
      eval "$clean"
      ;;
    *) echo "unknown part: $part (create, small, random, extract, aes)" >&2; exit 2 ;;
  esac
done
