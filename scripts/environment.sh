# Sourced by the scripts.
#
# start_sound_server FOLDER starts a private PulseAudio
# with a null speaker "spk" and a null microphone "mic" under FOLDER, makes them
# the defaults and exports its address (XDG_RUNTIME_DIR, PULSE_RUNTIME_PATH).
# Its process id is in sound_server_pid; the caller stops it.
start_sound_server() {
  local folder=$1
  export XDG_RUNTIME_DIR=$folder/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse
  HOME=$folder pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm=true \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=spk" \
    --load="module-null-source source_name=mic" \
    --log-target=file:"$folder/pulse.log" --system=false &
  sound_server_pid=$!
  for _ in $(seq 50); do
    if pactl info >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "the sound server did not start" >&2
    cat "$folder/pulse.log" >&2
    return 1
  fi
  pactl set-default-sink spk && pactl set-default-source mic
}

# enter_private_environment NAME: a private folder /tmp/kalimbara-NAME.*
# (run_dir) with a sound server of its own; HOME, the XDG folders and Qt's
# platform (offscreen) point into it, and the session bus is left out, so
# nothing reaches the user's own settings, logs, secrets or display. The
# server is stopped and the folder removed when the script exits.
leave_private_environment() {
  if [ -n "$sound_server_pid" ]; then
    kill "$sound_server_pid" 2>/dev/null || true
    # It still writes into the folder while it ends.
    for _ in $(seq 50); do
      kill -0 "$sound_server_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  rm -rf "$run_dir"
}

enter_private_environment() {
  run_dir=$(mktemp -d "/tmp/kalimbara-$1.XXXXXX")
  sound_server_pid=""
  trap leave_private_environment EXIT
  start_sound_server "$run_dir"
  export HOME=$run_dir/home XDG_CONFIG_HOME=$run_dir/config XDG_DATA_HOME=$run_dir/data XDG_CACHE_HOME=$run_dir/cache
  mkdir -p "$HOME"
  export QT_QPA_PLATFORM=offscreen
  unset DBUS_SESSION_BUS_ADDRESS
}
