#!/usr/bin/env bash
# Identity copy against cp run in parallel by xargs, on many small files and on a few large ones.
# Both write each copy next to its original; the outputs are removed before every run.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
ZINTU="$ROOT/build/zintu"
SMALL_COUNT="${SMALL_COUNT:-10000}"
LARGE_COUNT="${LARGE_COUNT:-50}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-bench-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
JOBS="$(nproc)"

make_set() {  # folder count size-in-KiB
    mkdir -p "$1"
    head -c "$(( $3 * 1024 ))" /dev/urandom > "$1/seed.bin"
    for i in $(seq 1 "$2"); do cp "$1/seed.bin" "$1/f$i.bin"; done
    rm "$1/seed.bin"
}

compare() {  # label folder
    local dir="$2"
    local clean="find '$dir' -name '*copy*' -delete"
    echo "== $1"
    hyperfine --warmup 1 --runs "${RUNS:-5}" --prepare "$clean" \
        -n zintu "$ZINTU run stub.identity '$dir' > /dev/null" \
        -n "xargs cp" "find '$dir' -type f ! -name '*copy*' -print0 | xargs -0 -P$JOBS -I{} cp {} {}.copy"
    eval "$clean"
    echo "peak memory (KiB):"
    /usr/bin/time -f "  zintu     %M" "$ZINTU" run stub.identity "$dir" > /dev/null
    eval "$clean"
    /usr/bin/time -f "  xargs cp  %M (largest single cp)" sh -c \
        "find '$dir' -type f ! -name '*copy*' -print0 | xargs -0 -P$JOBS -I{} cp {} {}.copy"
    eval "$clean"
}

make_set "$WORK/small" "$SMALL_COUNT" 100
compare "$SMALL_COUNT files of 100 KB" "$WORK/small"
rm -rf "$WORK/small"
make_set "$WORK/large" "$LARGE_COUNT" $((200 * 1024))
compare "$LARGE_COUNT files of 200 MB" "$WORK/large"
