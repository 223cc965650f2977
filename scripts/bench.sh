#!/usr/bin/env bash
# Runs the benchmark programs and prints their figures: all of them, or those
# named (api sip start call idle pages sip_guard line). The idle and line
# comparisons run linphonec beside the program (Debian's linphone-cli, which
# scripts/setup.sh installs).
# Everything runs on a private sound server and folders, stopped at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_BUILD_DIR:-$root/build}
benches=("$@")
if [ ${#benches[@]} -eq 0 ]; then benches=(api sip start call idle pages sip_guard line); fi

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

source "$root/scripts/environment.sh"
enter_private_environment bench

for bench in "${benches[@]}"; do
  echo "== ${bench}_bench"
  if [ "$bench" = line ]; then
    # It changes routes: in a network namespace of its own.
    KALIMBARA_PRIVATE_NETWORK=1 "$root/tests/support/in_private_network.sh" "$build/bin/line_bench"
  else
    "$build/bin/${bench}_bench"
  fi
done
