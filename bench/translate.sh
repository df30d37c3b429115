#!/usr/bin/env bash
# Translate's engine (build/zintu-bench-translate, built with -DZINTU_BUILD_BENCH=ON) on TEXT_KB
# (1024) KB of English prose into Spanish, against `apertium -u eng-spa` on the same text (read
# from the file and from a pipe); time, CPU time (user + system, apertium's processes included),
# peak memory, and whether both wrote the same bytes; then both on one sentence, where what is
# left is each one's start. The goal is 1.05 times apertium's time.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL="$ROOT/build/zintu-bench-translate"
[ -x "$TOOL" ] || { echo "build with -DZINTU_BUILD_BENCH=ON first" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

/usr/bin/python3 -c '
import random, sys
random.seed(7)
subjects = ["The council", "Our neighbour", "The old library", "A young teacher", "The river", "Every visitor"]
verbs = ["opened", "described", "painted", "visited", "closed", "remembered", "followed"]
objects = ["the new bridge", "a quiet garden", "the morning train", "the long winter", "a small house"]
size, out, total = int(sys.argv[1]) * 1024, [], 0
while total < size:
    s = "%s %s %s yesterday." % (random.choice(subjects), random.choice(verbs), random.choice(objects))
    if random.random() < 0.1:
        s += "\n\n"
    out.append(s)
    total += len(s) + 1
open(sys.argv[2], "w").write(" ".join(out))
' "${TEXT_KB:-1024}" "$WORK/text.txt"

echo "== English to Spanish, $(du -h "$WORK/text.txt" | cut -f1)"
# apertium reads a file or a pipe; zintu always hands it the text through a pipe.
hyperfine -w 1 -r "${RUNS:-3}" "apertium -u eng-spa < $WORK/text.txt > /dev/null" \
    "cat $WORK/text.txt | apertium -u eng-spa > /dev/null" "$TOOL es < $WORK/text.txt > /dev/null"
/usr/bin/time -f "  %U s user, %S s system, peak RSS %M KB: apertium" apertium -u eng-spa < "$WORK/text.txt" > "$WORK/apertium.out"
/usr/bin/time -f "  %U s user, %S s system, peak RSS %M KB: zintu (RSS without apertium's own processes)" "$TOOL" es < "$WORK/text.txt" > "$WORK/zintu.out"
cmp -s "$WORK/apertium.out" "$WORK/zintu.out" && echo "  same output" || echo "  OUTPUTS DIFFER"

echo "== One sentence: the start of each"
echo "Hello world." > "$WORK/line.txt"
hyperfine -w 1 -r "${LINE_RUNS:-10}" "apertium -u eng-spa < $WORK/line.txt > /dev/null" \
    "$TOOL es < $WORK/line.txt > /dev/null"
