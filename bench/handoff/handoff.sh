#!/bin/bash
# Hand-off latency: a second `zintu FILE` while the window runs, timed until it exits (it exits
# when the window has listed the file), against a cold start of the window until it has listed
# its file. Both on a private session bus; offscreen unless QT_QPA_PLATFORM says otherwise (with
# DISPLAY set, QT_QPA_PLATFORM=xcb measures a real X server).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ZINTU="$(realpath "${ZINTU:-$here/../../build/zintu}")"
RUNS="${RUNS:-30}"

# A bus of our own, so a window the person has open is never met.
if [ -z "${ZINTU_BENCH_BUS:-}" ]; then
  exec env ZINTU_BENCH_BUS=1 dbus-run-session -- "$0" "$@"
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

work="$(mktemp -d)"
window=""
cleanup() {
  [ -n "$window" ] && kill "$window" 2>/dev/null && wait "$window" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
qpdf --empty "$work/a.pdf"
qpdf --empty "$work/b.pdf"

echo "== floor: the program's start alone (usage text, no window, no bus)"
hyperfine -N --warmup 3 --runs "$RUNS" "$ZINTU --help"

echo "== cold start: the window starts with a.pdf and has listed it"
hyperfine --warmup 2 --runs "$RUNS" "$here/cold-start.sh $ZINTU $work/a.pdf $work/b.pdf"

echo "== hand-off: zintu b.pdf to the running window, until it is listed"
"$ZINTU" "$work/a.pdf" 2>/dev/null &
window=$!
gdbus wait --session --timeout 60 com.wexolan.zintu
hyperfine -N --warmup 3 --runs "$RUNS" "$ZINTU $work/b.pdf"

echo "== the hand-off's own share: the same call from a small program (gdbus), until listed"
hyperfine -N --warmup 3 --runs "$RUNS" \
  "gdbus call --session --dest com.wexolan.zintu --object-path /com/wexolan/zintu --method org.freedesktop.Application.Open \"['file://$work/b.pdf']\" {}"
