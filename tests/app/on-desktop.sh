#!/bin/bash
# Runs a test program on a private X server with a window manager, the way the window meets a
# person's desktop: real windows, decorations, focus and maximising. Both are stopped afterwards.
set -euo pipefail

for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/setup-deps installs it" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself and names it on the descriptor, so parallel tests never
# collide over a display number. ZINTU_DESKTOP_SCREEN sets another screen size.
Xvfb -displayfd 3 -screen 0 "${ZINTU_DESKTOP_SCREEN:-1280x800x24}" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 600); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "the X server did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
# Qt Quick draws without OpenGL here: the software GL driver is unloaded before the leak checker
# runs, so what it keeps until exit would be reported from a module nobody can name.
export QT_QUICK_BACKEND=software

openbox --sm-disable >"$work/wm.log" 2>&1 &
wm=$!
# A window manager announces itself on the root window once it manages windows.
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm" 2>/dev/null || { cat "$work/wm.log" >&2; exit 1; }
  sleep 0.1
done

export QT_QPA_PLATFORM=xcb
"$@"
