#!/usr/bin/env bash
# Smart redact of digit-heavy text files (order lines: numbers, phone numbers, references) of 1, 4,
# 8 and 16 MB (SIZES, in MB), and with TEXT=prose of the letters and prose of the tests' redaction
# set (tests/operations/ai/redaction-set, nine languages, marks taken out) repeated to that size
# (TEXT=varied: each copy with other digits and other names of its letter),
# or tables of ROWS rows (50,000 unless told; SIZES is then ignored): TEXT=ids of ids and amounts,
# TEXT=people of names, towns and amounts, TEXT=words of two words a row,
# through `zintu run ai.smart-redact`, with no model set up, against the
# regular-expression redactor of npm's `redact-pii` (its SyncRedactor) over the same file. zintu's
# detectors find more kinds (addresses, names, dates, accounts, phone numbers by libphonenumber)
# and it checks what it wrote; the peer replaces what its patterns match. Time, CPU time (user and
# system) and peak RSS of each; the goals: at most 2× the peer's CPU time at 8 and 16 MB, and a peak
# that does not follow the size. The peer is installed from the npm registry into a scratch folder
# (or taken from REDACT_PII_DIR, a folder holding node_modules/redact-pii).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
SIZES="${SIZES:-1 4 8 16}"
TEXT="${TEXT:-orders}"
work="$(mktemp -d)"
export QT_QPA_PLATFORM=offscreen
# No model: an empty configuration of its own.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
trap 'rm -rf "$work"' EXIT

peer="${REDACT_PII_DIR:-$work/peer}"
if [ ! -d "$peer/node_modules/redact-pii" ]; then
  mkdir -p "$peer"
  npm install --prefix "$peer" --no-audit --no-fund --silent redact-pii@3.4.0 > /dev/null
fi
cat > "$work/peer.js" <<'JS'
const fs = require('fs');
const { SyncRedactor } = require('redact-pii');
fs.writeFileSync(process.argv[3], new SyncRedactor().redact(fs.readFileSync(process.argv[2], 'utf8')));
JS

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

# With a third argument "varied", each copy of a letter has its digits redrawn and each marked
# name, mention and place swapped for another of its kind from the same letter: a file of letters
# whose blocks do not all stand again and again, as they do in the plain repetition.
make_prose() {
  /usr/bin/python3 - "$1" "$2" "$ROOT/tests/operations/ai/redaction-set" "${3:-}" <<'PY'
import glob, random, re, sys
random.seed(11)
mark = re.compile(r"\[\[([a-z]+)(?::[A-Z]{2}\??)?:([^\]]*)\]\]")
marked = [open(f, encoding="utf-8").read() for f in sorted(glob.glob(sys.argv[3] + "/*/*.txt"))]
varied = sys.argv[4] == "varied"
pools = []
for text in marked:
    pool = {}
    for kind, value in mark.findall(text):
        pool.setdefault(kind, []).append(value)
    pools.append(pool)
def copy(text, pool):
    if not varied:
        return mark.sub(lambda m: m.group(2), text)
    def swap(m):
        kind, value = m.group(1), m.group(2)
        return random.choice(pool[kind]) if kind in ("name", "mention", "place") else value
    return re.sub(r"\d", lambda m: str(random.randrange(10)), mark.sub(swap, text))
limit = int(sys.argv[2]) * 1000 * 1000
with open(sys.argv[1], "w", encoding="utf-8") as out:
    size = 0
    while size < limit:
        for text, pool in zip(marked, pools):
            line = copy(text, pool) + "\n"
            out.write(line)
            size += len(line.encode("utf-8"))
PY
}

make_table() {
  /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import random, sys
random.seed(23)
kind, rows = sys.argv[2], int(sys.argv[3])
given = ["Anna", "Peter", "Maria", "Thomas", "Julia", "Laura", "David", "Sophie"]
surnames = ["Berg", "Schmidt", "Keller", "Novak", "Rossi", "Dubois", "Jensen", "Moreau"]
towns = ["Berlin", "Hamburg", "Vienna", "Paris", "Lyon", "Madrid", "Rome", "Lisbon"]
words = ["apple", "table", "river", "stone", "paper", "window", "garden", "letter", "summer", "bridge"]
with open(sys.argv[1], "w") as out:
    out.write({"ids": "id,amount\n", "people": "name,city,amount\n", "words": "first,second\n"}[kind])
    for _ in range(rows):
        amount = "%d.%02d" % (1 + random.randrange(9999), random.randrange(100))
        if kind == "ids":
            out.write("%d,%s\n" % (10000 + random.randrange(990000), amount))
        elif kind == "people":
            out.write("%s %s,%s,%s\n" % (random.choice(given), random.choice(surnames), random.choice(towns), amount))
        else:
            out.write("%s,%s\n" % (random.choice(words), random.choice(words)))
PY
}

measure() {
  local name="$1"
  shift
  /usr/bin/time -f "%M %e %U %S" -o "$work/time" "$@" > /dev/null
  # (The last line: a failing command's status is written before it.)
  read -r kb seconds user system < <(tail -n 1 "$work/time")
  printf '%-26s %7.2f s  %7.2f s CPU  peak %5d MB\n' "$name" "$seconds" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" \
    $((kb / 1024))
}

case "$TEXT" in
ids | people | words)
  make_table "$work/table.csv" "$TEXT" "${ROWS:-50000}"
  measure "zintu, ${ROWS:-50000} rows of $TEXT" "$ZINTU" run ai.smart-redact "$work/table.csv" || true
  exit 0
  ;;
esac

for mb in $SIZES; do
  case "$TEXT" in
  prose | varied) make_prose "$work/orders-$mb.log" "$mb" "$TEXT" ;;
  *) make_text "$work/orders-$mb.log" "$mb" ;;
  esac
  rm -f "$work/orders-$mb (redacted).txt"
  measure "zintu, $mb MB" "$ZINTU" run ai.smart-redact "$work/orders-$mb.log"
  measure "redact-pii, $mb MB" env NODE_PATH="$peer/node_modules" node "$work/peer.js" \
    "$work/orders-$mb.log" "$work/peer-$mb.txt"
done
