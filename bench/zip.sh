#!/usr/bin/env bash
# ZIP create and extract of a ~1 GB tree of mixed files, against zip -r -6, 7z -mx=5 and bsdtar;
# AES-256 create against 7z -mem=AES256. Prints hyperfine's comparison (wall-time ratio) and the
# peak memory of one run of each command.
#   bench/zip.sh [size-in-MB]     (build first: scripts/test, and cmake -DZINTU_BUILD_BENCH=ON)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="$ROOT/build/zintu"
AESDRIVER="$ROOT/build/bench/zintu_zip_bench"
SIZE="${1:-1000}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-zip-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

python3 "$ROOT/bench/make-tree.py" "$WORK/tree" "$SIZE"
cd "$WORK"

peak() {  # peak resident memory of one run, in MB
  local label="$1"; shift
  /usr/bin/time -f "%M" -o "$WORK/peak" "$@" >/dev/null 2>&1
  printf '  %-28s %6d MB\n' "$label" $(( $(cat "$WORK/peak") / 1024 ))
}
# A folder's archive is named after it and lands beside it.
clean_create='rm -f out.zip "tree (archive)"*.zip'

echo "== create"
hyperfine --warmup 1 --runs 3 --prepare "$clean_create" \
  -n zintu "$ZINTU run archive.zip-create tree" \
  -n "zip -r -6" "zip -q -r -6 out.zip tree" \
  -n "7z -tzip -mx=5" "7z a -bd -tzip -mx=5 out.zip tree" \
  -n "bsdtar" "bsdtar --format zip -cf out.zip tree"
eval "$clean_create"
peak "zintu create" "$ZINTU" run archive.zip-create tree
eval "$clean_create"
peak "zip -r -6" zip -q -r -6 out.zip tree
eval "$clean_create"

echo "== extract"
"$ZINTU" run archive.zip-create tree >/dev/null
mv "tree (archive).zip" ours.zip
clean_extract='rm -rf x "ours (extracted)"* && mkdir -p x'
hyperfine --warmup 1 --runs 3 --prepare "$clean_extract" \
  -n zintu "$ZINTU run archive.zip-extract ours.zip" \
  -n unzip "unzip -q ours.zip -d x" \
  -n "7z x" "7z x -bd -y -ox ours.zip" \
  -n bsdtar "bsdtar -xf ours.zip -C x"
eval "$clean_extract"
peak "zintu extract" "$ZINTU" run archive.zip-extract ours.zip
eval "$clean_extract"
peak "unzip" unzip -q ours.zip -d x

if [ -x "$AESDRIVER" ]; then
  echo "== AES-256 create"
  hyperfine --warmup 1 --runs 3 --prepare 'rm -f aes.zip' \
    -n zintu "$AESDRIVER aes.zip bench-password tree" \
    -n "7z -mem=AES256" "7z a -bd -tzip -mx=5 -mem=AES256 -pbench-password aes.zip tree"
  rm -f aes.zip
  peak "zintu AES create" "$AESDRIVER" aes.zip bench-password tree
else
  echo "(AES create skipped: configure with -DZINTU_BUILD_BENCH=ON and build zintu_zip_bench)"
fi
