#!/usr/bin/env bash
# Time and peak memory of `zintu run html.to-pdf` on an ordinary page (headings, paragraphs, a
# table, a picture beside it, a little script) and on a 100-byte page whose script fills memory
# with typed arrays until something stops it. Two peaks: that of the largest single process of
# the run, which is the page's engine process when the page is the greedy one, and that of all the
# run's processes together (shared pages counted in each). Runs
# under a watchdog (`timeout`, and the whole run ended past `CAP_MB` of resident memory) so a
# build without the memory bound cannot take the machine. Prints one Markdown row per page.
#   bench/html-to-pdf.sh            (build first: scripts/run list)
# Knobs: RUNS (default 3; the best time and the largest peak are reported), ZINTU (the binary, so
# two builds can be compared), CAP_MB (default 6144).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZINTU="${ZINTU:-$ROOT/build/zintu}"
RUNS="${RUNS:-3}"
CAP_MB="${CAP_MB:-6144}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/zintu-html-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

for tool in /usr/bin/time timeout vips ps; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup-deps installs it)" >&2; exit 1; }
done
[ -x "$ZINTU" ] || { echo "missing: $ZINTU (build first)" >&2; exit 1; }

vips black "$WORK/picture.png" 800 600
{
  echo '<!DOCTYPE html><html><head><style>body { font-family: sans-serif } td { padding: 4px }</style></head><body>'
  for section in $(seq 1 20); do
    echo "<h2>Section $section</h2><p>$(printf 'A sentence of the report, with figures and remarks. %.0s' $(seq 1 30))</p>"
    echo "<table>$(for row in $(seq 1 10); do echo "<tr><td>$section.$row</td><td>$((row * 37))</td><td>remark</td></tr>"; done)</table>"
  done
  echo '<img src="picture.png"><p id="stamp"></p><script>document.getElementById("stamp").textContent = "Printed " + new Date().toDateString();</script></body></html>'
} > "$WORK/ordinary.html"
printf '<script>const kept = []; for (;;) kept.push(new Uint8Array(1 << 26).fill(1));</script>' > "$WORK/greedy.html"

# A process and all it started, however deep.
tree() {
  local pid
  for pid in "$@"; do
    echo "$pid"
    tree $(ps -o pid= --ppid "$pid" || true)
  done
}

# One run: "seconds peak-KiB total-MB status", the peak being the largest resident size any one
# process of the run was seen at and the total the most all of them held at once (sampled every 50 ms: /usr/bin/time misses the engine's processes, which are
# not reaped by the program itself); the run is ended when its processes together hold more than
# CAP_MB.
measure() {
  rm -f "$WORK"/*" (pdf)"*.pdf
  /usr/bin/time -f "%e" -o "$WORK/time" timeout 60 "$ZINTU" run html.to-pdf "$1" >/dev/null 2>"$WORK/stderr" &
  local watched=$! pids sizes total largest peak=0 most=0
  while kill -0 "$watched" 2>/dev/null; do
    pids=$(tree "$watched" | paste -sd,)
    sizes=$(ps -o rss= -p "$pids" 2>/dev/null || true)
    total=$(echo "$sizes" | awk '{ sum += $1 } END { print int(sum / 1024) }')
    largest=$(echo "$sizes" | sort -n | tail -1)
    if [ -n "$largest" ] && [ "$largest" -gt "$peak" ]; then peak="$largest"; fi
    if [ "$total" -gt "$most" ]; then most="$total"; fi
    if [ "$total" -gt "$CAP_MB" ]; then
      echo "over $CAP_MB MB: ended" >&2
      kill -KILL $(tree "$watched" | tail -n +2) 2>/dev/null || true
    fi
    sleep 0.05
  done
  local status=0
  wait "$watched" || status=$?
  echo "$(tail -1 "$WORK/time") $peak $most $status"
}

row() {
  local label="$1" page="$2" best="" peak=0 most=0 status=0 seconds kib mb
  for _ in $(seq 1 "$RUNS"); do
    read -r seconds kib mb status < <(measure "$page")
    if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then best="$seconds"; fi
    if [ "$kib" -gt "$peak" ]; then peak="$kib"; fi
    if [ "$mb" -gt "$most" ]; then most="$mb"; fi
  done
  printf '| %s | %s s | %d MB | %d MB | exit %s: %s |\n' "$label" "$best" $((peak / 1024)) "$most" "$status" \
    "$(head -1 "$WORK/stderr")"
}

echo "| page | time (best of $RUNS) | peak RSS (largest process) | peak RSS (all processes) | result |"
echo "|---|---|---|---|---|"
row "ordinary (20 sections, a picture, a script)" "$WORK/ordinary.html"
row "greedy (typed arrays in a loop, 94 bytes)" "$WORK/greedy.html"
