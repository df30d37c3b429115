#!/usr/bin/env bash
# The Regex Tester's transform (through build/zintu-bench-texttool, built with
# -DZINTU_BUILD_BENCH=ON) with its default pattern [\w.]+@[\w.]+ over REGEX_MB (10) MB of text with
# addresses, against grep -oP; time, peak memory and the number of matches of both.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL="$ROOT/build/zintu-bench-texttool"
[ -x "$TOOL" ] || { echo "build with -DZINTU_BUILD_BENCH=ON first" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

python3 -c '
import random, sys
random.seed(3)
words = ["alpha", "beta", "gamma", "delta", "mail", "to:", "reply", "cc", "the", "and", "of"]
size, out = int(sys.argv[1]) * 1024 * 1024, []
total = 0
while total < size:
    w = random.choice(words)
    if random.random() < 0.1:
        w = "%s.%d@%s.example.org" % (random.choice(words), random.randint(1, 999), random.choice(words))
    out.append(w)
    total += len(w) + 1
open(sys.argv[2], "w").write(" ".join(out) + "\n")
' "${REGEX_MB:-10}" "$WORK/text.txt"

echo "== [\\w.]+@[\\w.]+ over $(du -h "$WORK/text.txt" | cut -f1)"
hyperfine -w 1 -r 3 "grep -oP '[\\w.]+@[\\w.]+' $WORK/text.txt > /dev/null" "$TOOL dev.regex < $WORK/text.txt > /dev/null"
/usr/bin/time -f "  peak RSS %M KB: grep -oP" grep -oP '[\w.]+@[\w.]+' "$WORK/text.txt" > "$WORK/grep.out"
/usr/bin/time -f "  peak RSS %M KB: zintu dev.regex" "$TOOL" dev.regex < "$WORK/text.txt" > "$WORK/zintu.out"
echo "  matches: grep $(wc -l < "$WORK/grep.out"), zintu $(head -1 "$WORK/zintu.out")"
