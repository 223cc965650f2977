#!/usr/bin/env bash
# Runs the program, linphonec and baresip side by side in one run (each
# registered to a sipp of its own, calls interleaved) and prints every figure
# with the program's ratio to the better peer: tests/bench/peers_bench.cpp.
#   scripts/peers-bench.sh [calls per peer] [idle seconds]   (default 300 and 30)
# KALIMBARA_BENCH_WRAPPER names a command to start the program under (a profiler).
# Installs what the build and the peers need (scripts/setup.sh, baresip-core).
# Everything runs in a network namespace of its own (its loopback only), on a
# private sound server and folders, all stopped at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh" baresip-core
KALIMBARA_BUILD_DIR=$build bash "$root/scripts/build.sh" peers_bench

source "$root/scripts/environment.sh"
enter_private_environment peers-bench
"$root/tests/support/in_private_network.sh" "$build/bin/peers_bench" "$@"
