#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb) with Qt's X11 platform, for the tests
# that need what the offscreen platform lacks (OpenGL). Exit 77, a skipped test, without Xvfb.
set -euo pipefail
command -v Xvfb >/dev/null || { echo "no Xvfb: skipped"; exit 77; }
dir="$(mktemp -d)"
exec 3>"$dir/display"
# -noreset: the server would reset whenever its last client left.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 1 100); do
  [ -s "$dir/display" ] && break
  sleep 0.1
done
[ -s "$dir/display" ] || { cat "$dir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$dir/display")" QT_QPA_PLATFORM=xcb
"$@"
