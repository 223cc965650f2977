#!/bin/sh
# Runs a test program on a desktop of its own: an X server (Xvfb) on a free
# display and a private session bus, both gone when the program ends. Windows
# are real X11 windows (QT_QPA_PLATFORM=xcb), so the window manager's messages
# and a tray reach them as on a desktop.
set -u
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$display_file"' EXIT INT TERM
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.05
done
if [ ! -s "$display_file" ]; then
  echo "the X server did not start" >&2
  exit 1
fi
DISPLAY=:$(head -n1 "$display_file")
export DISPLAY QT_QPA_PLATFORM=xcb
dbus-run-session -- "$@"
