# Sourced by the scripts that run Veltor under a virtual X display against the stand-in
# (scripts/screenshot.sh, bench/idle_window.sh): a throw-away folder $work, the background
# processes in $pids (ended with the folder at exit), and the two servers.

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start_standin PROGRAM PORT: the stand-in services, their addresses in $work/Services.ini.
start_standin() {
  "$1" --port "$2" --services-ini "$work/Services.ini" >"$work/standin.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    grep -q '^ready' "$work/standin.log" && break
    sleep 0.1
  done
  grep -q '^ready' "$work/standin.log" || { cat "$work/standin.log" >&2; exit 1; }
}

# start_xvfb WIDTH HEIGHT: a virtual display, exported as DISPLAY for Qt's xcb platform.
start_xvfb() {
  exec 3>"$work/display"
  # -noreset: the server would reset whenever its last client left, refusing the next start.
  Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 "$work/display")"
  export QT_QPA_PLATFORM=xcb
}
