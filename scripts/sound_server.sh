# Sourced by the scripts: start_sound_server FOLDER starts a private PulseAudio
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
