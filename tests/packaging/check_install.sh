#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop needs from
# it: the programs and their files, a valid desktop entry that starts the
# installed command, the icon at every size and a valid AppStream description.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kalimbara-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

"$prefix/bin/kalimbara" --version >/dev/null || fail "the installed kalimbara command does not run"
# The program starts its launcher from its own folder.
program=$(find "$prefix" -type f -name kalimbara-program)
[ -n "$program" ] || fail "the program proper is not installed"
[ -x "$(dirname "$program")/kalimbara-launcher" ] || fail "the launcher is not installed beside $program"
data=$prefix/share/kalimbara
[ -s "$data/kalimbara-service.ini" ] || fail "the service file is not in share/kalimbara"
[ "$(head -c 6 "$data/wait30.gif")" = GIF89a ] || fail "share/kalimbara/wait30.gif is not a GIF"
compgen -G "$data/wav/*.wav" >/dev/null || fail "no sound cue in share/kalimbara/wav"
[ ! -e "$data/wav/.made" ] || fail "the build's stamp was installed"

desktop=$prefix/share/applications/kalimbara.desktop
# Hints count too: one says the entry would only show in a catch-all menu.
report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ] || fail "desktop-file-validate: $report"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$prefix/bin/$exec_program" ] || fail "the desktop entry starts $exec_program, which is not installed"

icon_name=$(sed -n 's/^Icon=//p' "$desktop")
icons=$prefix/share/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/$icon_name.svg" || fail "no scalable icon $icon_name.svg"
for size in 16 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/$icon_name.png
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  # The PNG header's width and height.
  [ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
    fail "$png is not ${size}x${size}"
done

metainfo=$(compgen -G "$prefix/share/metainfo/*.metainfo.xml") || fail "no metainfo in share/metainfo"
[ "$(echo "$metainfo" | wc -l)" = 1 ] || fail "more than one metainfo file: $metainfo"
# Strict: any issue above a pedantic hint fails.
appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli refuses $metainfo"
id=$(basename "$metainfo" .metainfo.xml)
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo file is not named after its id"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[ -n "$launchable" ] && [ -f "$prefix/share/applications/$launchable" ] ||
  fail "the metainfo launches \"$launchable\", which is not installed"
echo "installed and valid under a scratch prefix"
