#!/usr/bin/env bash
# Installs the Debian packages Veltor needs to build, test and run, when they are missing.
# Usage: scripts/install-deps.sh [extra-package ...]
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-webengine-dev libcurl4-openssl-dev libpcre2-dev libxlsxwriter-dev libcpp-httplib-dev
  libtomlplusplus-dev libidn2-dev libsqlite3-dev qtkeychain-qt6-dev qt6-charts-dev qt6-svg-dev
  nlohmann-json3-dev libpq-dev
  postgresql postgresql-common
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk xdg-utils qt6-translations-l10n
  desktop-file-utils appstream lintian xvfb xdotool dbus-daemon gnome-keyring
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "Missing packages (${missing[*]}) and no root rights to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${missing[@]}"
