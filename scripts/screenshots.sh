#!/usr/bin/env bash
# Takes pictures of the program on a virtual display: the login form after the
# start, and the main window after a demo login. Writes PNG files into the
# folder given (default: screenshots/ under the build folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-${KALIMBARA_BUILD_DIR:-$root/build}/screenshots}
mkdir -p "$out"
bash "$root/scripts/setup.sh"

display=:97
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
demo_pid=""
# Only what this script started: the demo (which stops the program and its
# servers) and the virtual display.
cleanup() {
  if [ -n "$demo_pid" ]; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
sleep 1

bash "$root/scripts/demo.sh" >"$out/demo.log" 2>&1 &
demo_pid=$!

window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true; }
wait_for_window() {
  for _ in $(seq 300); do
    id=$(window_named "$1")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  echo "screenshots: no window \"$1\" appeared" >&2
  cat "$out/demo.log" >&2
  return 1
}

login=$(wait_for_window Login)
sleep 1
import -window root "$out/login.png"

xdotool windowactivate --sync "$login" 2>/dev/null || true
xdotool type --delay 30 demo
xdotool key Tab
xdotool type --delay 30 1234
xdotool key Return
main=$(wait_for_window Kalimbara)
sleep 2
import -window root "$out/main-window.png"

# A call to the demo peer, which answers and echoes.
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool type --delay 30 442071234567
xdotool key Return
sleep 4
import -window root "$out/call.png"
xdotool key Escape
# The last call's detail follows the provisioned delay (5 s in the demo).
sleep 8
import -window root "$out/after-call.png"

# The account pages: a click on each tab (tab i is centred 15 + 1035 i + 517
# twips from the window's left, 139 pixels from its top).
eval "$(xdotool getwindowgeometry --shell "$main")"
for tab in 3:history 4:add-funds 6:settings; do
  xdotool mousemove $((X + (15 + ${tab%%:*} * 1035 + 517) / 15)) $((Y + 139)) click 1
  sleep 2
  import -window root "$out/${tab#*:}.png"
done

# A demo coupon on Add Funds (its box has the focus there): taken once, then
# refused with the operator's text.
xdotool mousemove $((X + (15 + 4 * 1035 + 517) / 15)) $((Y + 139)) click 1
sleep 1
for attempt in recharged refused; do
  xdotool type --delay 30 DEMO-500
  xdotool key Return
  sleep 2
  import -window root "$out/coupon-$attempt.png"
  xdotool key Return
  sleep 1
done
import -window root "$out/after-coupon.png"

# The audio wizard from its shortcut (5800, 960 twips; 620 x 495), its three
# pages one after the other, then Finish.
xdotool mousemove $((X + (5800 + 310) / 15)) $((Y + (960 + 247) / 15)) click 1
wizard=$(wait_for_window "Audio Tuning Wizard")
sleep 1
import -window root "$out/wizard-devices.png"
eval "$(xdotool getwindowgeometry --shell "$wizard")"
# A button's centre: the page frame at 600, 1320 twips plus the button's place.
press() { xdotool mousemove $((X + (600 + $1) / 15)) $((Y + (1320 + $2) / 15)) click 1; sleep 1.5; }
press $((1497 + 550)) $((2280 + 187))
import -window root "$out/wizard-speaker.png"
press $((2205 + 550)) $((2280 + 187))
import -window root "$out/wizard-microphone.png"
press $((2340 + 550)) $((2640 + 187))
import -window root "$out/after-wizard.png"
echo "screenshots: $out/login.png $out/main-window.png $out/call.png $out/after-call.png" \
  "$out/history.png $out/add-funds.png $out/settings.png" \
  "$out/coupon-recharged.png $out/coupon-refused.png $out/after-coupon.png" \
  "$out/wizard-devices.png $out/wizard-speaker.png $out/wizard-microphone.png $out/after-wizard.png"
