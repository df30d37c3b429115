#!/usr/bin/env bash
# Smart redact of digit-heavy text files (order lines: numbers, phone numbers, references) of 1, 4
# and 16 MB (SIZES, in MB) through `zintu run ai.smart-redact`, with no model set up, against
# `sed -E` blacking out the same shape of phone number over the same file, for scale only: sed looks
# for one pattern, zintu runs every detector (addresses, names, dates, accounts, phone numbers by
# libphonenumber) and replaces what they find. Time and peak RSS of each; the goal is time in
# proportion to the size, and peak RSS that does not grow with it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
SIZES="${SIZES:-1 4 16}"
work="$(mktemp -d)"
export QT_QPA_PLATFORM=offscreen
# No model: an empty configuration of its own.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
trap 'rm -rf "$work"' EXIT

make_text() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import random, sys
random.seed(11)
limit = int(sys.argv[2]) * 1000 * 1000
with open(sys.argv[1], "w") as out:
    size = 0
    while size < limit:
        line = "Order %d qty %d call %d-555-%04d ref %d\n" % (
            random.randrange(100000), random.randrange(100), 200 + random.randrange(700),
            1000 + random.randrange(9000), random.randrange(1 << 30))
        out.write(line)
        size += len(line)
PY
}

measure() {
  local name="$1"
  shift
  /usr/bin/time -f "%M %e %U" -o "$work/time" "$@" > /dev/null
  read -r kb seconds user < "$work/time"
  printf '%-34s %7.2f s  %7.2f s CPU  peak %5d MB\n' "$name" "$seconds" "$user" $((kb / 1024))
}

for mb in $SIZES; do
  make_text "$work/orders-$mb.log" "$mb"
  rm -f "$work/orders-$mb (redacted).txt"
  measure "zintu, $mb MB" "$ZINTU" run ai.smart-redact "$work/orders-$mb.log"
  measure "sed -E (one pattern), $mb MB" sed -E 's/[0-9]{3}-555-[0-9]{4}/████████████/g' "$work/orders-$mb.log"
done
