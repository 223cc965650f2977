#!/usr/bin/env bash
# Builds the Debian package with cpack and checks it: its name, that it holds
# the programs with their files where the programs look for them, the desktop
# entry, icon and metainfo, that its Depends names the libraries the programs
# link, and that apt could install it here (simulated: nothing changes).
# Usage: check_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kalimbara-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# cpack packs the build as it is: it builds nothing.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/kalimbara_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(cd "$work" && echo *.deb)"

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in ./usr/bin/kalimbara ./usr/libexec/kalimbara/kalimbara-program ./usr/libexec/kalimbara/kalimbara-launcher \
            ./usr/share/kalimbara/kalimbara-service.ini ./usr/share/kalimbara/wait30.gif \
            ./usr/share/applications/kalimbara.desktop \
            ./usr/share/icons/hicolor/scalable/apps/kalimbara.svg \
            ./usr/share/icons/hicolor/16x16/apps/kalimbara.png \
            ./usr/share/icons/hicolor/256x256/apps/kalimbara.png; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -q '^\./usr/share/kalimbara/wav/.*\.wav$' <<<"$contents" || fail "the package has no sound cue"
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "the package has no metainfo"

# The program looks for its files under the prefix it was built for (UTF-16
# text in the program): it must be where the package puts them.
dpkg-deb --fsys-tarfile "$deb" | tar -xf - -C "$work" ./usr/libexec/kalimbara/kalimbara-program
grep -qx '/usr/share/kalimbara' <<<"$(strings -el "$work/usr/libexec/kalimbara/kalimbara-program")" ||
  fail "the packaged program does not look for its files in /usr/share/kalimbara"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6multimedia6 liblinphone \
               libqt6keychain libpugixml libcurl4 libssl3 libpulse0 libc6; do
  grep -q "\b$library" <<<"$depends" || fail "Depends does not name $library"
done

apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt cannot install the package"; }
grep -q '^Inst kalimbara ' "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt would not install kalimbara"; }
echo "$(basename "$deb") built and installable"
