#!/usr/bin/env bash
# The whole test run on a fresh Debian 12 machine: installs what is needed,
# builds, starts the sound server the tests use, runs every test, stops it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

# Everything the tests start lives under one private folder, removed at the end.
run_dir=$(mktemp -d /tmp/kalimbara-test.XXXXXX)
pulse_pid=""
cleanup() {
  if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; fi
  rm -rf "$run_dir"
}
trap cleanup EXIT

# A sound server with a null speaker and a null microphone, private to this run.
export XDG_RUNTIME_DIR=$run_dir/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse
HOME=$run_dir pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm=true \
  --load=module-native-protocol-unix \
  --load="module-null-sink sink_name=spk" \
  --load="module-null-source source_name=mic" \
  --log-target=file:"$run_dir/pulse.log" --system=false &
pulse_pid=$!
for _ in $(seq 50); do
  if pactl info >/dev/null 2>&1; then break; fi
  sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "test: the sound server did not start"; cat "$run_dir/pulse.log"; exit 1; }
pactl set-default-sink spk && pactl set-default-source mic

# The tests never reach the user's own settings, logs or display.
export HOME=$run_dir/home XDG_CONFIG_HOME=$run_dir/config XDG_DATA_HOME=$run_dir/data XDG_CACHE_HOME=$run_dir/cache
mkdir -p "$HOME"
export QT_QPA_PLATFORM=offscreen
unset DBUS_SESSION_BUS_ADDRESS

cd "$build"
ctest --output-on-failure -j2 "$@"
