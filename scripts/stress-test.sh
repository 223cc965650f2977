#!/usr/bin/env bash
# The whole suite (the ordinary build) several times in a row while every core
# is kept busy, the way a loaded machine runs it: a test that waits a fixed
# time instead of for a condition fails here first. Use it after changing a
# test or anything that waits, before landing. KALIMBARA_STRESS_RUNS (3) runs;
# arguments go to ctest (e.g. -L gui). Prints each run's result and ends
# non-zero when any run failed. Then, still under load, the threaded parts
# under ThreadSanitizer (scripts/tsan-test.sh; KALIMBARA_STRESS_TSAN=0 skips it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_BUILD_DIR:-$root/build}
runs=${KALIMBARA_STRESS_RUNS:-3}

bash "$root/scripts/setup.sh" stress-ng
bash "$root/scripts/build.sh"

source "$root/scripts/environment.sh"
enter_private_environment stress
stress-ng --cpu "$(nproc)" --quiet &
stress_pid=$!
trap 'kill "$stress_pid" 2>/dev/null || true; if [ -n "$sound_server_pid" ]; then kill "$sound_server_pid" 2>/dev/null || true; fi; rm -rf "$run_dir"' EXIT

failed=0
for run in $(seq "$runs"); do
  start=$(date +%s)
  if (cd "$build" && ctest --output-on-failure -j2 "$@" > "$run_dir/run$run.log" 2>&1); then
    result=passed
  else
    result=FAILED; failed=1
    grep -E "^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)\)" "$run_dir/run$run.log" || true
    cp "$run_dir/run$run.log" "$build/stress-run$run.log"
  fi
  echo "stress-test: run $run of $runs $result in $(( $(date +%s) - start )) s: $(grep -E "tests passed" "$run_dir/run$run.log")"
done
if [ "${KALIMBARA_STRESS_TSAN:-1}" != 0 ]; then
  if bash "$root/scripts/tsan-test.sh" > "$run_dir/tsan.log" 2>&1; then
    echo "stress-test: ThreadSanitizer run passed: $(grep -E "tests passed" "$run_dir/tsan.log")"
  else
    failed=1
    cp "$run_dir/tsan.log" "$build/stress-tsan.log"
    echo "stress-test: ThreadSanitizer run FAILED (log: $build/stress-tsan.log)"
  fi
fi
exit $failed
