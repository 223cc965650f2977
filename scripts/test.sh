#!/usr/bin/env bash
# The whole test run on a fresh Debian 12 machine: installs what is needed,
# builds, starts the sound server the tests use, runs every test, then runs
# them once more built with AddressSanitizer and UndefinedBehaviorSanitizer,
# then the threaded parts under ThreadSanitizer (scripts/tsan-test.sh;
# KALIMBARA_SANITIZE=0 skips both passes), and stops what it started.
# Arguments go to ctest in the first two passes, e.g. -R CallPage; a run
# given some leaves the ThreadSanitizer pass out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_BUILD_DIR:-$root/build}
sanitized_build=${KALIMBARA_SANITIZE_BUILD_DIR:-$root/build-asan}
tsan_build=${KALIMBARA_TSAN_BUILD_DIR:-$root/build-tsan}

# Each phase's time is printed as it ends, so a slow run shows where it went.
phase_start=$SECONDS
phase_done() {
  echo "test: $1 took $(((SECONDS - phase_start) / 60)) min $(((SECONDS - phase_start) % 60)) s"
  phase_start=$SECONDS
}

bash "$root/scripts/setup.sh"
phase_done "setup"
# The benchmarks are no tests: scripts/bench.sh and peers-bench.sh build them.
KALIMBARA_BENCHMARKS=OFF bash "$root/scripts/build.sh"
phase_done "the build"

# Everything the tests start lives under one private folder, removed at the end.
source "$root/scripts/environment.sh"
enter_private_environment test

sanitize=${KALIMBARA_SANITIZE:-1}
tsan=0
if [ "$sanitize" != 0 ] && [ $# -eq 0 ]; then tsan=1; fi
# The sanitizers' build compiles while the ordinary tests run (they mostly wait
# on peers and timers), at the lowest priority so the tests keep the cores
# they ask for.
# The ThreadSanitizer build follows it, so the first sanitized pass need not
# wait for both.
if [ "$sanitize" != 0 ]; then
  (KALIMBARA_BUILD_DIR=$sanitized_build KALIMBARA_SANITIZE=1 nice -n 19 bash "$root/scripts/build.sh" \
     > "$run_dir/sanitized-build.log" 2>&1) &
  sanitized_build_pid=$!
fi
if [ "$tsan" = 1 ]; then
  (while kill -0 "$sanitized_build_pid" 2>/dev/null; do sleep 1; done
   KALIMBARA_TSAN_BUILD_DIR=$tsan_build KALIMBARA_TSAN_BUILD_ONLY=1 nice -n 19 bash "$root/scripts/tsan-test.sh" \
     > "$run_dir/tsan-build.log" 2>&1) &
  tsan_build_pid=$!
fi

status=0
(cd "$build" && ctest --output-on-failure -j2 "$@") || status=$?
phase_done "the tests"

if [ "$sanitize" != 0 ]; then
  echo "test: the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer"
  if ! wait "$sanitized_build_pid"; then
    cat "$run_dir/sanitized-build.log"
    exit 1
  fi
  phase_done "the rest of the sanitizers' build"
  # Leaks are reported for our code; what is suppressed is proven to be inside
  # a library (each line of the file says why).
  # Quick unwinding by frame pointers: our code keeps them, so every frame of
  # ours is seen; the full unwinding the libraries would need makes each
  # allocation several times dearer. A test whose leaks lie deep inside a
  # library asks for it itself (SANITIZED_ENVIRONMENT, tests/CMakeLists.txt).
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:fast_unwind_on_malloc=1
  export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/leaks.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizer/undefined.supp
  # The Python and sipp self-tests have no C++ in them: once is enough.
  (cd "$sanitized_build" && ctest --output-on-failure -j2 -E "fake_operator_selftest|sipp_scenarios_selftest" "$@") || status=$?
  phase_done "the sanitized tests"
fi
if [ "$tsan" = 1 ]; then
  echo "test: the threaded parts built with ThreadSanitizer"
  if ! wait "$tsan_build_pid"; then
    cat "$run_dir/tsan-build.log"
    exit 1
  fi
  KALIMBARA_TSAN_BUILD_DIR=$tsan_build bash "$root/scripts/tsan-test.sh" || status=$?
  phase_done "the ThreadSanitizer tests"
fi
echo "test: $((SECONDS / 60)) min $((SECONDS % 60)) s in all"
exit $status
