#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: when everything is there it only checks and stays quiet.
# Arguments name further packages a script needs beside these (e.g. stress-ng).
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-base-dev-tools
  libpugixml-dev libcurl4-openssl-dev libssl-dev
  liblinphone-dev libantlr3c-dev libasound2-dev libpulse-dev
  qtkeychain-qt6-dev qcoro-qt6-dev
  libgtest-dev libgmock-dev googletest
  sip-tester pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  # the idle benchmark measures linphonec beside the program
  linphone-cli
  xvfb xdotool xauth imagemagick
  dbus gnome-keyring libsecret-1-0
  # a desktop of the tests' own: X11 messages (libxcb) and a real tray (trayer)
  libxcb1-dev trayer
  # the window read as a screen reader reads it
  at-spi2-core python3-pyatspi
  # the line tests change addresses and routes in a network namespace of their own
  iproute2 util-linux
  python3 openssl ca-certificates curl
  fonts-dejavu-core
  # the icon's sizes, the Debian package and the checks of what it installs
  librsvg2-bin dpkg-dev desktop-file-utils appstream
  # the manual page made from the command's --help, and the package's checks of it
  help2man man-db groff-base lintian
)

packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
