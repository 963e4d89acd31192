#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the files are where the desktop, the
# manual and the packaging tools look for them, then runs the validators on them.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
id=org.veltor.Veltor
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

# Where each file must be.
expected=(
  bin/veltor
  bin/veltor-cli
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/veltor.1.gz
  share/man/man1/veltor-cli.1.gz
  share/doc/veltor/copyright
  share/doc/veltor/changelog.gz
  share/veltor/services/baidu.toml
  share/veltor/services/sogou.toml
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for file in "${expected[@]}"; do
  [ -s "$prefix/$file" ] || fail "missing $file"
done

# Only the two programs: no stand-in, test or tool.
programs=$(cd "$prefix/bin" && ls | tr '\n' ' ')
[ "$programs" = "veltor veltor-cli " ] || fail "bin/ holds: $programs"

# Each PNG is as large as the folder it sits in says (width and height from its IHDR chunk).
for png in "$prefix"/share/icons/hicolor/*x*/apps/$id.png; do
  want=$(basename "$(dirname "$(dirname "$png")")")
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "${w}x${h}" = "$want" ] || fail "$png is ${w}x${h}"
done

# The desktop entry starts an installed program with an installed icon; the metainfo names the entry.
desktop=$prefix/share/applications/$id.desktop
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "metainfo does not launch $id.desktop"

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
fi

# Manual pages render without a warning, and veltor-cli's page names every command it has.
for page in veltor veltor-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
manual=$(zcat "$prefix/share/man/man1/veltor-cli.1.gz")
commands=$("$prefix/bin/veltor-cli" --help | awk '/^commands:/ {on = 1; next} on && /^  [a-z]/ {print $1} on && /^$/ {on = 0}')
[ -n "$commands" ] || fail "veltor-cli --help lists no command"
for command in $commands; do
  grep -qx ".SS $command" <<<"$manual" || fail "man page veltor-cli lacks the command $command"
done

# The installed programs answer --version and --help without a display.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/veltor" --version) ||
  fail "veltor --version failed"
[[ "$version" == "Veltor "[0-9]* ]] || fail "veltor --version printed: $version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/veltor" --help | grep -q -- '--version' ||
  fail "veltor --help names no --version"
"$prefix/bin/veltor-cli" --version >/dev/null || fail "veltor-cli --version failed"

# The installed program reads the catalogue installed beside it, without a word on standard error.
data=$(mktemp -d)
listed=$("$prefix/bin/veltor-cli" --data-dir "$data" services 2>"$data/err") || fail "veltor-cli services failed"
grep -q "	$prefix/share/veltor/services/baidu.toml$" <<<"$listed" ||
  fail "veltor-cli services does not read $prefix/share/veltor/services"
# Its first line names the folder in use; anything more is a complaint.
[ "$(head -n 1 "$data/err")" = "veltor-cli: program folder $data" ] ||
  fail "veltor-cli services does not name its folder: $(head -n 1 "$data/err")"
[ "$(wc -l <"$data/err")" -eq 1 ] || fail "veltor-cli services complained: $(cat "$data/err")"
rm -rf "$data"

[ "$failures" -eq 0 ] || exit 1
echo "install: every file in place and valid"
