#!/usr/bin/env bash
# The SIP fuzz campaign against the real engine, in the tests' private
# environment. Usage: fuzz-sip.sh [datagrams] [seed] [seconds]
# (defaults 20000, 20261214, 150); a night run: fuzz-sip.sh 500000 $RANDOM 36000.
# KALIMBARA_BUILD_DIR picks the build (build-asan with KALIMBARA_SANITIZE=1 for
# the sanitizers). A crash leaves the block under way in $KALIMBARA_FUZZ_OUT
# (default /tmp/kalimbara-fuzz);
# KALIMBARA_FUZZ_REPLAY=<file> sends such a block again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_BUILD_DIR:-$root/build}
KALIMBARA_BUILD_DIR=$build bash "$root/scripts/build.sh" integration_tests >/dev/null
source "$root/scripts/environment.sh"
enter_private_environment fuzz
export KALIMBARA_FUZZ_DATAGRAMS=${1:-20000} KALIMBARA_FUZZ_SEED=${2:-20261214} KALIMBARA_FUZZ_SECONDS=${3:-150}
"$build/bin/integration_tests" --gtest_filter='SipFuzzTest.*'
