#!/usr/bin/env bash
# TAR and GZIP against the standard tools, each group on the same input in one hyperfine run:
#   create    .tar.gz of a tree of mixed files (bench/make-tree.py): zintu against tar czf and
#             tar -I pigz -cf (both at gzip's default level 6, as zintu)
#   extract   that .tar.gz: zintu against tar xzf and bsdtar -xf
#   gunzip    the same bytes as one .gz file: zintu against gzip -dc > file and pigz -dc > file,
#             and zintu's peak memory for it and for a file a quarter its size
# Each part prints hyperfine's comparison (its "times faster" lines are the ratios), the cores the
# tools could use, and the peak resident memory of one run of each (/usr/bin/time -v).
#   bench/archive-tar/tar.sh [part...]          (default: all three)
# Knobs: CPUS (a taskset list: CPUS=4,5 runs every tool on two cores), SIZE (MB of the tree,
# default 400), RUNS (default 3), ZINTU (the binary, default build/zintu).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
SIZE="${SIZE:-400}"
RUNS="${RUNS:-3}"
PARTS=("$@")
[ ${#PARTS[@]} -gt 0 ] || PARTS=(create extract gunzip)

for tool in hyperfine tar bsdtar gzip pigz python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

PIN=()
if [ -n "${CPUS:-}" ]; then PIN=(taskset -c "$CPUS"); fi
CORES="$("${PIN[@]}" nproc)"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-tar-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# Peak resident memory of one run, in MB.
peak() {
  local label="$1"; shift
  "${PIN[@]}" /usr/bin/time -v -o "$WORK/time.txt" sh -c "$*" >/dev/null 2>&1
  printf '  peak %-40s %6d MB\n' "$label" \
    $(( $(awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time.txt") / 1024 ))
}
pinned() { echo "${PIN[*]} $*"; }

tree() { [ -d tree ] || python3 "$ROOT/bench/make-tree.py" tree "$SIZE" >&2; }
archive() {
  tree
  [ -f tree.tar.gz ] || { "$ZINTU" run archive.tar-create tree >/dev/null && mv "tree (archive).tar.gz" tree.tar.gz; }
}

echo "cores: $CORES"
for part in "${PARTS[@]}"; do
  case "$part" in
    create)
      tree
      echo "== create: $(du -sm tree | cut -f1) MB in $(find tree -type f | wc -l) files"
      clean='rm -f out.tar.gz "tree (archive).tar.gz"'
      hyperfine --warmup 1 --runs "$RUNS" --prepare "$clean" \
        -n zintu "$(pinned "$ZINTU" run archive.tar-create tree)" \
        -n "tar czf" "$(pinned tar czf out.tar.gz tree)" \
        -n "tar -I pigz -cf" "$(pinned tar -I pigz -cf out.tar.gz tree)"
      eval "$clean"; "$ZINTU" run archive.tar-create tree >/dev/null
      echo "  sizes: zintu $(stat -c %s "tree (archive).tar.gz") B"
      eval "$clean"; tar czf out.tar.gz tree; echo "         tar czf $(stat -c %s out.tar.gz) B"
      eval "$clean"; tar -I pigz -cf out.tar.gz tree; echo "         pigz $(stat -c %s out.tar.gz) B"
      eval "$clean"; peak "zintu run archive.tar-create" "$ZINTU" run archive.tar-create tree
      eval "$clean"; peak "tar czf" tar czf out.tar.gz tree
      eval "$clean"; peak "tar -I pigz -cf (pigz)" tar -I pigz -cf out.tar.gz tree
      eval "$clean"
      ;;
    extract)
      archive
      echo "== extract: tree.tar.gz, $(du -sm tree.tar.gz | cut -f1) MB"
      clean='rm -rf x "tree (extracted)" && mkdir x'
      hyperfine --warmup 1 --runs "$RUNS" --prepare "$clean" \
        -n zintu "$(pinned "$ZINTU" run archive.tar-extract tree.tar.gz)" \
        -n "tar xzf" "$(pinned tar xzf tree.tar.gz -C x)" \
        -n "bsdtar -xf" "$(pinned bsdtar -xf tree.tar.gz -C x)"
      eval "$clean"; peak "zintu run archive.tar-extract" "$ZINTU" run archive.tar-extract tree.tar.gz
      eval "$clean"; peak "tar xzf" tar xzf tree.tar.gz -C x
      eval "$clean"; peak "bsdtar -xf" bsdtar -xf tree.tar.gz -C x
      eval "$clean"
      ;;
    gunzip)
      archive
      cp tree.tar.gz data.tar.gz
      echo "== gunzip: data.tar.gz, $(du -sm data.tar.gz | cut -f1) MB, $(( $(gzip -dc data.tar.gz | wc -c) / 1000000 )) MB inside"
      clean='rm -f out.tar "data (gz).tar" "quarter (gz).tar"'
      hyperfine --warmup 1 --runs "$RUNS" --prepare "$clean" \
        -n zintu "$(pinned "$ZINTU" run archive.gzip data.tar.gz)" \
        -n "gzip -dc > file" "$(pinned sh -c "'gzip -dc data.tar.gz > out.tar'")" \
        -n "pigz -dc > file" "$(pinned sh -c "'pigz -dc data.tar.gz > out.tar'")"
      # Peak memory independent of the size: the same kind of data, a quarter as much.
      gzip -dc data.tar.gz > whole.tar
      head -c $(( $(stat -c %s whole.tar) / 4 )) whole.tar | gzip > quarter.tar.gz
      rm whole.tar
      eval "$clean"; peak "zintu run archive.gzip (all)" "$ZINTU" run archive.gzip data.tar.gz
      eval "$clean"; peak "zintu run archive.gzip (a quarter)" "$ZINTU" run archive.gzip quarter.tar.gz
      eval "$clean"; peak "gzip -dc > file" "gzip -dc data.tar.gz > out.tar"
      eval "$clean"; peak "pigz -dc > file" "pigz -dc data.tar.gz > out.tar"
      eval "$clean"
      ;;
    *) echo "unknown part: $part (create, extract, gunzip)" >&2; exit 2 ;;
  esac
done
