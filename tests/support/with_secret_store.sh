#!/bin/sh
# Runs COMMAND [ARGS…] on a private session bus with a secret service of its own: a keyring
# daemon whose login keyring is made and unlocked with a throw-away password, in a throw-away
# home. So the secret store tests meet a real store on every machine (CI has no desktop session)
# and never touch the user's keyrings.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir -m 700 "$dir/run"
export VELTOR_OWN_SECRET_SERVICE=1 HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run"
# The daemon goes with the bus when dbus-run-session ends.
dbus-run-session -- sh -c 'printf %s test | gnome-keyring-daemon --unlock --components=secrets >/dev/null &&
  exec "$@"' sh "$@"
