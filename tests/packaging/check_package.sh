#!/usr/bin/env bash
# Builds the Debian package with cpack and checks it: its name, that it holds
# the programs with their files where the programs look for them, the desktop
# entry, icon and metainfo, the licence and the manual page, that its Depends
# names the libraries the programs link, that lintian finds no error in it,
# and that apt could install it here (simulated: nothing changes).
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
            ./usr/share/icons/hicolor/256x256/apps/kalimbara.png \
            ./usr/share/doc/kalimbara/copyright ./usr/share/man/man1/kalimbara.1.gz; do
  grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -q '^\./usr/share/kalimbara/wav/.*\.wav$' <<<"$contents" || fail "the package has no sound cue"
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "the package has no metainfo"

# The program looks for its files under the prefix it was built for (UTF-16
# text in the program): it must be where the package puts them.
dpkg-deb --fsys-tarfile "$deb" | tar -xf - -C "$work" ./usr/libexec/kalimbara/kalimbara-program
grep -qx '/usr/share/kalimbara' <<<"$(strings -el "$work/usr/libexec/kalimbara/kalimbara-program")" ||
  fail "the packaged program does not look for its files in /usr/share/kalimbara"

# The licence in Debian's machine-readable form, naming the one the software
# centre shows.
dpkg-deb --fsys-tarfile "$deb" | tar -xf - -C "$work" ./usr/share/doc/kalimbara/copyright ./usr/share/metainfo \
  ./usr/share/man/man1/kalimbara.1.gz
copyright=$work/usr/share/doc/kalimbara/copyright
python3 "$(dirname "$0")/check_copyright.py" "$copyright" || fail "the copyright file is not in the machine-readable format"
license=$(sed -n 's|.*<project_license>\(.*\)</project_license>.*|\1|p' "$work"/usr/share/metainfo/*.metainfo.xml)
grep -qx "License: $license" "$copyright" || fail "the copyright file does not name the project's licence $license"

# The manual page: compressed without a name or time stamp, rendered by man
# without a warning, for the command and its options.
page=$work/usr/share/man/man1/kalimbara.1.gz
[ "$(od -An -tx1 -N8 "$page" | tr -d ' \n')" = 1f8b080000000000 ] || fail "the manual page is not compressed with gzip -n"
text=$(LC_ALL=C.UTF-8 MANPAGER=cat MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err") || fail "man cannot show the manual page"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warns about the manual page"; }
grep -q '^ *kalimbara - ' <<<"$text" || fail "the manual page's NAME is not kalimbara's"
for option in --help --version; do
  grep -q -- "$option" <<<"$text" || fail "the manual page does not describe $option"
done

# Any error fails, and so does any remark on the licence's file; the rest is shown.
lintian --fail-on none --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian did not run"; }
cat "$work/lintian.log"
! grep -q '^E: ' "$work/lintian.log" || fail "lintian finds errors in the package"
! grep -Eq '^[A-Z]: [^ ]+: [^ ]*(copyright|dep5)' "$work/lintian.log" || fail "lintian remarks on the copyright file"

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 liblinphone \
               libqt6keychain libpugixml libcurl4 libssl3 libpulse0 libc6; do
  grep -q "\b$library" <<<"$depends" || fail "Depends does not name $library"
done

apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt cannot install the package"; }
grep -q '^Inst kalimbara ' "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt would not install kalimbara"; }
echo "$(basename "$deb") built and installable"
