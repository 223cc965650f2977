#!/usr/bin/env bash
# Runs the program. The demo operator (a local fake service the program is
# pointed at) arrives with the program's windows; until then the program loads
# its settings, marks its start in the day's log and says where its files are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
exec "$build/bin/kalimbara" "$@"
