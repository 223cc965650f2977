#!/usr/bin/env bash
# Runs the program against a demo operator on this machine: the fake operator
# service (HTTP on 127.0.0.1) and a sipp registrar playing the encryption and
# SIP servers. Log in as "demo" with the password "1234".
# Everything the demo starts lives in a private folder and stops with the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

demo=$(mktemp -d /tmp/kalimbara-demo.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT
# Ended by a signal: the same clean-up, the program first.
trap 'exit 143' TERM INT

export XDG_CONFIG_HOME=$demo/config XDG_DATA_HOME=$demo/data XDG_CACHE_HOME=$demo/cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# A sound server: the desktop's, else a private one with null devices.
if ! pactl info >/dev/null 2>&1; then
  source "$root/scripts/environment.sh"
  start_sound_server "$demo"
  pids+=("$sound_server_pid")
fi

# The SIP side on 127.0.0.1:5070: it takes the registrations (its own and the
# one sent through it for the SIP server 127.0.0.1:5060) and answers calls,
# echoing the caller's voice back.
sipp -sf "$root/tests/fixtures/sip/demo_server.xml" -i 127.0.0.1 -p 5070 -t u1 \
  -mi 127.0.0.1 -mp 6000 -rtp_echo -deadcall_wait 0 -nostdin \
  -trace_err -error_file "$demo/sipp-errors.log" >"$demo/sipp.out" 2>&1 &
pids+=($!)

# The operator's web API, plain HTTP on loopback.
python3 "$root/tests/fixtures/operator/fake_operator.py" --servers A:http --demo \
  --encryption-server "sip:127.0.0.1:5070" --sip-server "127.0.0.1:5060" >"$demo/operator.ready" 2>"$demo/operator.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$demo/operator.ready" ] && break; sleep 0.1; done
base=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["servers"]["A"]["base"])' "$demo/operator.ready")

sed -e "s|^PROVISION_URLS=.*|PROVISION_URLS=\"$base/vantor/provision?\"|" \
    -e "s|^AUTH_URLS=.*|AUTH_URLS=\"$base/auth\"|" \
    "$root/config/kalimbara-service.ini" >"$demo/kalimbara-service.ini"
export KALIMBARA_SERVICE_FILE=$demo/kalimbara-service.ini
# The first run's audio wizard is not part of the demo.
mkdir -p "$XDG_CONFIG_HOME/KALIMBARA"
printf '[General]\nAUDIO_WIZARD="NO"\nDEBUG="1"\n' >"$XDG_CONFIG_HOME/KALIMBARA/settings.ini"

echo "demo: operator at $base, SIP registrar at 127.0.0.1:5070"
coupons=$(python3 -c 'import json,sys; print(", ".join(f"{c} ({v})" for c, v in json.load(open(sys.argv[1])).get("demo_coupons", {}).items()))' "$demo/operator.ready")
echo "demo: coupons for Add Funds, each good once: $coupons"
echo "demo: log in as \"demo\" with the password \"1234\"; logs in $XDG_DATA_HOME/KALIMBARA"
# In the background, so that a signal to this script reaches the clean-up at
# once and the program goes with the rest.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: no display here; the program runs on a virtual one (xvfb-run)"
  xvfb-run -a "$build/bin/kalimbara" "$@" &
else
  "$build/bin/kalimbara" "$@" &
fi
pids=("$!" "${pids[@]}")
wait "${pids[0]}"
