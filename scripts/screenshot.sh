#!/usr/bin/env bash
# Renews docs/main-window.png and one docs/panel-*.png per panel: Veltor running under a virtual X
# display (Xvfb) against the stand-in services, with a small demo Config.ini, in a throw-away
# program folder.
#   scripts/screenshot.sh [OUTPUT.png]      (BUILD_DIR=build-dir to use another build folder)
# Installs the virtual X server and xdotool (Debian packages xvfb, xdotool) when missing. The main
# shot shows a finished query of example.com, typed and run as a user would; the panel shots
# are taken after a click on each navigation button, in the folder of OUTPUT.png.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/main-window.png}
port=${STANDIN_PORT:-18760}
build=${BUILD_DIR:-build}
width=1024
height=640

scripts/install-deps.sh xvfb xdotool
[ -f "$build/build.ninja" ] || scripts/build.sh
cmake --build "$build" --target veltor veltor_web veltor-standin screen_grab

. scripts/xvfb_session.sh

# The program folder is the executable's own: a copy keeps the build's Config.ini out of it.
cp "$build/bin/veltor" "$build/bin/veltor_web.so" "$work/"
printf '[Default]\r\nVersion=2.8.4\r\nDomain=我的网站\r\n[Domain]\r\n我的网站=example.com,veltor.cn,test.org\r\n[Indexed]\r\nisslSave_Checked=1\r\n' |
  iconv -f UTF-8 -t GBK > "$work/Config.ini"

start_standin "$build/bin/veltor-standin" "$port"
start_xvfb "$width" "$height"

"$work/veltor" >"$work/veltor.log" 2>&1 &
pids+=($!)

# No window manager: the window sits where it centred itself, without a frame. Grab it once the
# header band is painted.
x=$(( (width - 1) / 2 - 416 ))
y=$(( (height - 1) / 2 - 249 ))
mkdir -p "$(dirname "$out")"
# Wait for the painted window, then type a domain into the site query and press Enter.
"$build/tests/gui/screen_grab" "$work/idle.png" "$x" "$y" 832 498 $(( x + 700 )) $(( y + 40 )) C6ECFE
window=$(xdotool search --name "Veltor v" | head -n 1)
xdotool mousemove --window "$window" 380 120 click 1
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" --delay 20 "example.com"
xdotool key --window "$window" Return
sleep 3
"$build/tests/gui/screen_grab" "$out" "$x" "$y" 832 498 $(( x + 700 )) $(( y + 40 )) C6ECFE
echo "Saved $out"

# One shot per panel: NAME and the top of its navigation button (the column is 16 .. 128 wide).
panels=(
  history:117 links:144 pagerank:171 keyword-rank:198 mining:225 analysis:252 traffic:279 icp:306
  extlinks:333 weight:360 whois:387 toolbox:414 monitor:441
)
for entry in "${panels[@]}"; do
  name=${entry%%:*}
  top=${entry##*:}
  xdotool mousemove --window "$window" 70 $(( top + 15 )) click 1
  sleep 1
  shot="$(dirname "$out")/panel-$name.png"
  "$build/tests/gui/screen_grab" "$shot" "$x" "$y" 832 498 $(( x + 700 )) $(( y + 40 )) C6ECFE
  echo "Saved $shot"
done
