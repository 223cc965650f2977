#!/usr/bin/env bash
# Runs the program against a demo operator on this machine: the fake operator
# service (HTTP on 127.0.0.1) and a sipp peer playing the encryption and SIP
# servers, which bills the calls it answers. Log in as "demo" with the
# password "1234". Every port is picked free at the start.
# Everything the demo starts lives in a private folder and stops with the
# program; its logs (the program's output among them) are kept, and their
# folder named at the end.
# With --keep the demo's settings (a saved user name and password among them)
# are kept from one run to the next, in ${XDG_STATE_HOME:-~/.local/state}/kalimbara-demo.
# With --upgrade the operator also offers an optional, signed upgrade to 9.9.9:
# a small installer that only notes, in the demo's folder, that it ran.
# Other arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_BUILD_DIR:-$root/build}
upgrade=0
keep=0
program_args=()
for arg in "$@"; do
  case $arg in
    --upgrade) upgrade=1 ;;
    --keep) keep=1 ;;
    *) program_args+=("$arg") ;;
  esac
done

demo=$(mktemp -d /tmp/kalimbara-demo.XXXXXX)
logs=$demo/logs
mkdir -p "$logs"
installer_ran=$demo/installer-ran.txt
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # Only the logs and the upgrade installer's own note outlive the demo.
  find "$demo" -mindepth 1 -maxdepth 1 ! -path "$logs" ! -path "$installer_ran" -exec rm -rf {} +
  if [ -s "$installer_ran" ]; then
    echo "demo: the upgrade's installer ran; it wrote to $installer_ran:"
    cat "$installer_ran"
  fi
  echo "demo: logs kept in $logs"
}
trap cleanup EXIT
# Ended by a signal: the same clean-up, the program first.
trap 'exit 143' TERM INT

# Says which part of the demo did not start (or what else failed: $3), with
# the end of its own output, and stops.
part_failed() {
  echo "demo: $1 ${3:-could not start}; its last words:" >&2
  tail -n 15 "$2" >&2 2>/dev/null || true
  exit 1
}

echo "demo: installing packages (first time only)..."
bash "$root/scripts/setup.sh" >"$logs/setup.log" 2>&1 || part_failed "the package installation" "$logs/setup.log" failed
echo "demo: building the program (first time: several minutes)..."
bash "$root/scripts/build.sh" kalimbara kalimbara-launcher kalimbara_assets >"$logs/build.log" 2>&1 ||
  part_failed "the build" "$logs/build.log" failed

XDG_CONFIG_HOME=$demo/config
if [ "$keep" = 1 ]; then XDG_CONFIG_HOME=${XDG_STATE_HOME:-$HOME/.local/state}/kalimbara-demo/config; fi
# The program's own logs (the daily log, the engine's sip.log) go with the demo's.
export XDG_CONFIG_HOME XDG_DATA_HOME=$logs/data XDG_CACHE_HOME=$demo/cache
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# A sound server: the desktop's, else a private one with null devices.
if ! pactl info >/dev/null 2>&1; then
  echo "demo: starting a sound server..."
  source "$root/scripts/environment.sh"
  start_sound_server "$demo" >"$logs/sound-server.out" 2>&1 || part_failed "the sound server (pulseaudio)" "$logs/sound-server.out"
  pids+=("$sound_server_pid")
fi

# The operator's web API, plain HTTP on loopback, on ports the system picks.
operator_options=(--servers A:http --demo)
if [ "$upgrade" = 1 ]; then
  # The installer the launcher runs once the program has ended; the note's
  # path is fixed now, as the installer runs with no demo around it.
  cat >"$demo/installer.sh" <<EOF
#!/bin/sh
echo "Kalimbara demo installer ran with: \$* at \$(date)" >>'$installer_ran'
EOF
  # Newer than the program, which stays allowed: an optional upgrade.
  operator_options+=(--latest-version 9.9.9 --minimum-version 0.0.0
                     --installer "$demo/installer.sh" --sign-key "$demo/upgrade-key.pem")
fi
echo "demo: starting the operator..."
python3 "$root/tests/fixtures/operator/fake_operator.py" "${operator_options[@]}" \
  >"$demo/operator.ready" 2>"$logs/operator.log" &
operator_pid=$!
pids+=("$operator_pid")
for _ in $(seq 100); do
  [ -s "$demo/operator.ready" ] && break
  kill -0 "$operator_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$demo/operator.ready" ] || part_failed "the operator service (fake_operator.py)" "$logs/operator.log"
ready_value() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2], {}, {"d": d}))' "$demo/operator.ready" "$1"; }
base=$(ready_value 'd["servers"]["A"]["base"]')
control=$(ready_value 'd["control"]')

# Free UDP ports on 127.0.0.1 for the SIP peer, an even one for its echo
# (sipp's -rtp_echo also takes the port two above it) and one for the name of
# the SIP server that the peer stands in front of.
read -r sip_port rtp_port sip_server_port < <(python3 - <<'PY'
import random, socket
def free(*ports):
    held = []
    try:
        for port in ports:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            held.append(s)
            s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        for s in held:
            s.close()
pick = random.SystemRandom()
sip = next(p for p in iter(lambda: pick.randrange(20000, 60000), None) if free(p))
rtp = next(p for p in iter(lambda: pick.randrange(20000, 60000, 2), None) if p != sip and free(p, p + 1, p + 2, p + 3))
# The SIP server's own port only names it: everything goes through the peer.
server = next(p for p in iter(lambda: pick.randrange(20000, 60000), None) if p not in (sip, rtp, rtp + 2) and free(p))
print(sip, rtp, server)
PY
)

# The SIP side: the encryption server's handshake, the demo account's
# registration sent through it for the SIP server (digest checked), calls
# answered with the caller's voice echoed, each billed at its end through the
# operator's control API.
echo "demo: starting the SIP peer..."
sipp -sf "$root/tests/fixtures/sip/demo_server.xml" -i 127.0.0.1 -p "$sip_port" -t u1 \
  -mi 127.0.0.1 -mp "$rtp_port" -rtp_echo -bind_local -ci 127.0.0.1 -nostdin \
  -key account demo -key password 1234 -key control "$control" \
  -trace_err -error_file "$logs/sipp-errors.log" >"$logs/sipp.out" 2>&1 &
sipp_pid=$!
pids+=("$sipp_pid")
bound=0
for _ in $(seq 50); do
  kill -0 "$sipp_pid" 2>/dev/null || break
  grep -q " $(printf '0100007F:%04X' "$sip_port") " /proc/net/udp 2>/dev/null && { bound=1; break; }
  sleep 0.1
done
[ "$bound" = 1 ] || part_failed "the SIP peer (sipp on 127.0.0.1:$sip_port)" "$logs/sipp.out"

python3 - "$control" "sip:127.0.0.1:$sip_port" "127.0.0.1:$sip_server_port" <<'PY' || part_failed "the operator's provisioning" "$logs/operator.log"
import json, sys, urllib.request
control, encryption, sip = sys.argv[1:]
body = json.dumps({"provisioning": {"encryption/server": encryption, "sip/server": sip}}).encode()
request = urllib.request.Request(f"http://127.0.0.1:{control}/state", data=body, method="POST",
                                 headers={"Content-Type": "application/json"})
urllib.request.urlopen(request, timeout=5).read()
PY

service_edits=(-e "s|^PROVISION_URLS=.*|PROVISION_URLS=\"$base/vantor/provision?\"|"
               -e "s|^AUTH_URLS=.*|AUTH_URLS=\"$base/auth\"|")
if [ "$upgrade" = 1 ]; then
  # The program takes the upgrade only with a signature by the operator's key.
  upgrade_key=$(python3 -c 'import json, sys, urllib.request
print(json.load(urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/state", timeout=5))["upgrade_public_key"])' \
    "$control") && [ -n "$upgrade_key" ] || part_failed "the operator's upgrade signing key" "$logs/operator.log"
  service_edits+=(-e "/^\[General\]/a UPGRADE_PUBLIC_KEY=$upgrade_key")
fi
sed "${service_edits[@]}" "$root/config/kalimbara-service.ini" >"$demo/kalimbara-service.ini"
export KALIMBARA_SERVICE_FILE=$demo/kalimbara-service.ini
# The first run's audio wizard is not part of the demo.
settings=$XDG_CONFIG_HOME/KALIMBARA/settings.ini
mkdir -p "$(dirname "$settings")"
if [ ! -s "$settings" ]; then
  printf '[General]\nAUDIO_WIZARD="NO"\nDEBUG="1"\n' >"$settings"
else
  # Kept settings: the server lists the program stored name the last run's
  # operator, whose ports are gone.
  sed -i -e '/^PROVISIONURLS=/d' -e '/^AUTHURLS=/d' "$settings"
fi

echo "demo: operator at $base, SIP peer at 127.0.0.1:$sip_port (echo on $rtp_port)"
coupons=$(ready_value '", ".join(f"{c} ({v})" for c, v in d.get("demo_coupons", {}).items())')
echo "demo: coupons for Add Funds, each good once: $coupons"
echo "demo: log in as \"demo\" with the password \"1234\""
if [ "$keep" = 1 ]; then echo "demo: settings kept between runs in $XDG_CONFIG_HOME"; fi
if [ "$upgrade" = 1 ]; then
  echo "demo: an optional upgrade to 9.9.9 is on offer; its installer only notes in $installer_ran that it ran"
fi
headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi
if [ "$headless" = 1 ] && [ "$upgrade" = 1 ]; then
  # The launcher shows its window after the program has ended, so the virtual
  # display must outlive the program (xvfb-run's goes with it).
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$demo/xvfb.display" >"$logs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  for _ in $(seq 100); do
    [ -s "$demo/xvfb.display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$demo/xvfb.display" ] || part_failed "the virtual display (Xvfb)" "$logs/xvfb.log"
  export DISPLAY=:$(head -n 1 "$demo/xvfb.display")
  echo "demo: no display here; the program runs on a virtual one ($DISPLAY)"
  headless=0
fi
# In the background, so that a signal to this script reaches the clean-up at
# once and the program goes with the rest. Its output and the engine's go to
# a log, not to the terminal.
echo "demo: starting the program..."
if [ "$headless" = 1 ]; then
  echo "demo: no display here; the program runs on a virtual one (xvfb-run)"
  xvfb-run -a "$build/bin/kalimbara" "${program_args[@]}" >"$logs/program.out" 2>&1 &
else
  "$build/bin/kalimbara" "${program_args[@]}" >"$logs/program.out" 2>&1 &
fi
pids=("$!" "${pids[@]}")
status=0
wait "${pids[0]}" || status=$?

# An upgrade taken: the program has fetched the installer and left the
# launcher, which starts it three seconds later.
launcher_running() {
  local launcher entry
  launcher=$(readlink -f "$build/bin/kalimbara-launcher")
  for entry in /proc/[0-9]*; do
    [ "$(readlink "$entry/exe" 2>/dev/null)" = "$launcher" ] && return 0
  done
  return 1
}
if [ "$upgrade" = 1 ] && [ -e "$XDG_CACHE_HOME/KALIMBARA/upgrade/_ZQUP__UG.exe" ]; then
  echo "demo: the program took the upgrade; waiting for its launcher"
  for _ in $(seq 100); do launcher_running || break; sleep 0.2; done
  for _ in $(seq 20); do [ -s "$installer_ran" ] && break; sleep 0.1; done
fi
exit "$status"
