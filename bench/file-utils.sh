#!/usr/bin/env bash
# File utilities against the standard tools, with hyperfine:
#   1. hashing HASH_FILES files of HASH_GB GB in all (default 5 files, 10 GB) with
#      `zintu run text.hash-files` against `sha256sum` run per file in parallel (xargs -P);
#   2. finding duplicates among DUP_COUNT files (default 100,000) of DUP_GB GB in all (default 20),
#      a tenth of them planted copies, with `zintu run utility.duplicates` against `fdupes -r`,
#      `jdupes -r` and `rdfind -dryrun true`;
#   2b. hashing SMALL_COUNT small files (default 20,000, 0.5–8 KiB, in SMALL_FOLDERS folders,
#      default 100) with `zintu run text.hash-files` against `sha256sum` through xargs writing one
#      list, and against a short Python script that writes one list beside each file, as the
#      operation does; hyperfine, then alternated rounds of wall and CPU time of each side, and the
#      system calls of zintu's run per file (strace -c -f);
#   3. a text diff of two DIFF_LINES-line files (default 200,000) with DIFF_EDITS scattered changes
#      (default 2,000) against `diff --minimal`, on every core and pinned to CPUS (default 0,1):
#      hyperfine, then A B A B runs for the medians of wall time, CPU time and peak RSS of both.
# Also prints peak RSS of each zintu run (/usr/bin/time); for the duplicates, CPU time and peak RSS
# of zintu and each peer, and the file and read system calls of zintu's run (strace -c).
# Build first: scripts/run list.
# Knobs: the sizes above, RUNS (hyperfine runs, default 3), ZINTU (the binary), ONLY (hash, small,
# dups or diff to run one part), CORES (a taskset CPU list such as 0,1 to run the duplicates on).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
RUNS="${RUNS:-3}"
HASH_FILES="${HASH_FILES:-5}"
HASH_GB="${HASH_GB:-10}"
SMALL_COUNT="${SMALL_COUNT:-20000}"
SMALL_FOLDERS="${SMALL_FOLDERS:-100}"
DUP_COUNT="${DUP_COUNT:-100000}"
DUP_GB="${DUP_GB:-20}"
DIFF_LINES="${DIFF_LINES:-200000}"
DIFF_EDITS="${DIFF_EDITS:-2000}"
CPUS="${CPUS:-0,1}"
ONLY="${ONLY:-}"
CORES="${CORES:-}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-file-utils.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

for tool in hyperfine sha256sum fdupes jdupes rdfind diff python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }

peak() {
  /usr/bin/time -f "%M" -o "$WORK/peak" "$@" >/dev/null 2>&1
  echo "peak RSS of zintu: $(( $(cat "$WORK/peak") / 1024 )) MB" >&2
}

if [ -z "$ONLY" ] || [ "$ONLY" = hash ]; then
  mkdir -p "$WORK/hash"
  per=$(( HASH_GB * 1024 / HASH_FILES ))
  for i in $(seq 1 "$HASH_FILES"); do
    head -c "$((per << 20))" /dev/urandom > "$WORK/hash/part$i.bin"
  done
  echo "== hashing $HASH_FILES files of $per MiB" >&2
  hyperfine --runs "$RUNS" --warmup 1 \
    --prepare "rm -f '$WORK/hash/'*checksums*" \
    -n zintu "'$ZINTU' run text.hash-files '$WORK/hash/'part*.bin" \
    -n "sha256sum per file (xargs -P)" \
      "ls '$WORK/hash/'part*.bin | xargs -P '$HASH_FILES' -n1 sha256sum"
  rm -f "$WORK/hash/"*checksums*
  peak "$ZINTU" run text.hash-files "$WORK/hash/"part*.bin
  rm -rf "$WORK/hash"
fi

if [ -z "$ONLY" ] || [ "$ONLY" = small ]; then
  echo "== hashing $SMALL_COUNT small files in $SMALL_FOLDERS folders" >&2
  python3 - "$WORK/small" "$SMALL_COUNT" "$SMALL_FOLDERS" <<'PY'
import os, random, sys
root, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(11)
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i % folders))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.dat" % i), "wb") as f:
        f.write(os.urandom(random.randint(512, 8192)))
PY
  # The per-file script: one list beside each file, "<stem> (checksums).txt", never over another.
  cat > "$WORK/per-file.py" <<'PY'
import hashlib, os, sys
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            digest = hashlib.file_digest(f, "sha256").hexdigest()
        stem = name.rsplit(".", 1)[0] if name.rfind(".") > 0 else name
        with open(os.path.join(folder, stem + " (checksums).txt"), "x") as out:
            out.write(digest + "  " + name + "\n")
PY
  clean="find '$WORK/small' -name '* (checksums).txt' -delete; rm -f '$WORK/one-list.txt'"
  hyperfine --runs "$RUNS" --warmup 1 --prepare "$clean" \
    -n zintu "'$ZINTU' run text.hash-files '$WORK/small'" \
    -n "sha256sum through xargs, one list" \
      "find '$WORK/small' -type f -print0 | xargs -0 sha256sum > '$WORK/one-list.txt'" \
    -n "per-file script" "python3 '$WORK/per-file.py' '$WORK/small'"
  # Alternated, so that a change in the machine's load falls on every side alike.
  for round in 1 2 3; do
    for side in zintu xargs script; do
      sh -c "$clean"
      case $side in
        zintu) set -- "$ZINTU" run text.hash-files "$WORK/small" ;;
        xargs) set -- sh -c "find '$WORK/small' -type f -print0 | xargs -0 sha256sum > '$WORK/one-list.txt'" ;;
        script) set -- python3 "$WORK/per-file.py" "$WORK/small" ;;
      esac
      /usr/bin/time -f "$side (round $round): %e s wall, %U + %S s CPU, peak RSS %M KB" "$@" >/dev/null
    done
  done
  if command -v strace >/dev/null; then
    sh -c "$clean"
    strace -f -c -o "$WORK/strace" "$ZINTU" run text.hash-files "$WORK/small" >/dev/null
    echo "system calls of zintu's run (calls, errors), per file:" >&2
    awk -v n="$SMALL_COUNT" '$NF ~ /^[a-z_0-9]+$/ && $4 ~ /^[0-9]+$/ {
        errors = NF == 6 ? $5 : 0
        if ($4 / n >= 0.5 || errors / n >= 0.5) printf "  %-16s %6.2f calls, %6.2f errors\n", $NF, $4 / n, errors / n
      }' "$WORK/strace" >&2
  fi
  rm -rf "$WORK/small" "$WORK/one-list.txt"
fi

if [ -z "$ONLY" ] || [ "$ONLY" = dups ]; then
  echo "== duplicates among $DUP_COUNT files, $DUP_GB GB" >&2
  python3 - "$WORK/dups" "$DUP_COUNT" "$DUP_GB" <<'PY'
import os, random, sys
root, count, gb = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
random.seed(5)
mean = int(gb * (1 << 30) / count)
made = 0
def place(data):
    global made
    folder = os.path.join(root, "d%03d" % (made % 500))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%06d.bin" % made), "wb") as f:
        f.write(data)
    made += 1
while made < count:
    size = max(1, int(random.expovariate(1 / mean)))
    data = os.urandom(size)
    copies = random.choice([1] * 18 + [2, 3]) if made + 3 < count else 1
    for _ in range(copies):
        place(data)
PY
  on=""
  [ -z "$CORES" ] || on="taskset -c $CORES "
  hyperfine --runs "$RUNS" --warmup 1 \
    --prepare "rm -f '$WORK/dups/'*/Duplicates*" \
    -n zintu "$on'$ZINTU' run utility.duplicates '$WORK/dups'" \
    -n "fdupes -r" "${on}fdupes -r -q '$WORK/dups'" \
    -n "jdupes -r" "${on}jdupes -r -q '$WORK/dups'" \
    -n "rdfind -dryrun" "${on}rdfind -dryrun true -outputname '$WORK/rdfind.txt' '$WORK/dups'"
  # Alternated, so that a change in the machine's load falls on every side alike.
  for round in 1 2; do
    for side in zintu fdupes jdupes; do
      rm -f "$WORK/dups/"*/Duplicates*
      case $side in
        zintu) set -- "$ZINTU" run utility.duplicates "$WORK/dups" ;;
        *) set -- "$side" -r -q "$WORK/dups" ;;
      esac
      # shellcheck disable=SC2086
      /usr/bin/time -f "$side (round $round): %e s wall, %U + %S s CPU, peak RSS %M KB" \
        $on "$@" >/dev/null
    done
  done
  if command -v strace >/dev/null; then
    rm -f "$WORK/dups/"*/Duplicates*
    strace -f -c -e trace=%file,read -o "$WORK/strace" "$ZINTU" run utility.duplicates "$WORK/dups" >/dev/null
    echo "system calls of zintu's run:" >&2
    cat "$WORK/strace" >&2
  fi
  rm -f "$WORK/dups/"*/Duplicates*
  peak "$ZINTU" run utility.duplicates "$WORK/dups"
  rm -rf "$WORK/dups"
fi

if [ -z "$ONLY" ] || [ "$ONLY" = diff ]; then
  echo "== text diff of $DIFF_LINES lines, $DIFF_EDITS changes" >&2
  python3 - "$WORK" "$DIFF_LINES" "$DIFF_EDITS" <<'PY'
import random, sys
work, lines, edits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(9)
old = ["line %d of the long file, with some words to compare" % i for i in range(lines)]
new = list(old)
for e in range(edits):
    at = random.randrange(len(new))
    kind = random.randrange(3)
    if kind == 0:
        new.insert(at, "inserted %d" % e)
    elif kind == 1:
        del new[at]
    else:
        new[at] = "changed %d" % e
open(work + "/old.txt", "w").write("\n".join(old) + "\n")
open(work + "/new.txt", "w").write("\n".join(new) + "\n")
PY
  for cpus in "" "$CPUS"; do
    pin=()
    [ -n "$cpus" ] && pin=(taskset -c "$cpus") && echo "-- pinned to cores $cpus" >&2
    hyperfine --runs "$RUNS" --warmup 1 -N -i \
      --prepare "rm -f '$WORK/old-vs-new (diff).txt'" \
      -n zintu "${pin[*]} '$ZINTU' run text.diff '$WORK/old.txt' '$WORK/new.txt'" \
      -n "diff --minimal" "${pin[*]} diff --minimal '$WORK/old.txt' '$WORK/new.txt'" || true
    # The same pair run A B A B …: medians of wall time, CPU time (user + sys) and peak RSS.
    /usr/bin/python3 - "$RUNS" "$WORK" "${pin[@]}" "$ZINTU" <<'PY'
import os, statistics, subprocess, sys
runs, work, rest = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
pin, zintu = rest[:-1], rest[-1]
files = [work + "/old.txt", work + "/new.txt"]
sides = {"zintu": pin + [zintu, "run", "text.diff"] + files, "diff --minimal": pin + ["diff", "--minimal"] + files}
figures = {name: [] for name in sides}
for run in range(runs + 1):  # the first round warms up
    for name, command in sides.items():
        report = work + "/old-vs-new (diff).txt"
        if os.path.exists(report):
            os.remove(report)
        subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", work + "/time"] + command,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall, user, system, peak = open(work + "/time").read().split()[-4:]
        if run:
            figures[name].append((float(wall), float(user) + float(system), int(peak) / 1024))
medians = {name: [statistics.median(f[i] for f in rows) for i in range(3)] for name, rows in figures.items()}
for name, (wall, cpu, peak) in medians.items():
    print(f"{name}: {wall:.2f} s wall, {cpu:.2f} s CPU, {peak:.0f} MB peak (medians of {runs})", file=sys.stderr)
z, d = medians["zintu"], medians["diff --minimal"]
print(f"zintu / diff: {z[0] / d[0]:.2f}x wall, {z[1] / d[1]:.2f}x CPU, {z[2] / d[2]:.2f}x peak", file=sys.stderr)
PY
  done
  rm -f "$WORK/"old-vs-new*
fi
