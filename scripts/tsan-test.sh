#!/usr/bin/env bash
# The threaded parts under ThreadSanitizer: builds the tests of the engine's
# thread, the event pump and the real SIP engine with its pump (the guard's
# tests, whose peers are sockets of the test itself) with
# KALIMBARA_SANITIZE=thread into build-tsan/ (KALIMBARA_TSAN_BUILD_DIR names
# another folder) and runs them in the private test environment. Arguments go
# to ctest. A race reported inside a library is suppressed only with a line of
# tests/sanitizer/thread.supp that says why it is the library's.
#
# No test that starts a program (sipp, the fake operator, a sound server) runs
# here: Qt 6.4's QProcess starts it with clone(CLONE_VM|CLONE_VFORK), and the
# child, running in this process's memory until its exec, passes through
# ThreadSanitizer's interceptors and spoils its record of the starting thread:
# what that thread hands over afterwards, even under a lock, is reported as a
# race, and the sanitizer then takes the process for a forked child and stops
# it when a thread starts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_TSAN_BUILD_DIR:-$root/build-tsan}

# The tests' executables: one per test file, or one per folder once the
# folders are linked that way.
KALIMBARA_BUILD_DIR=$build KALIMBARA_SANITIZE=thread bash "$root/scripts/build.sh" kalimbara_test_main >/dev/null
available=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. //p')
targets=()
for wanted in "engine_thread_test unit_tests" "event_pump_test unit_tests" "sip_guard_test integration_tests"; do
  for target in $wanted; do
    if grep -qx "$target" <<<"$available"; then
      [[ " ${targets[*]-} " == *" $target "* ]] || targets+=("$target")
      break
    fi
  done
done
KALIMBARA_BUILD_DIR=$build KALIMBARA_SANITIZE=thread bash "$root/scripts/build.sh" "${targets[@]}"
# KALIMBARA_TSAN_BUILD_ONLY=1 stops here: the test command builds while
# other tests run and runs these later.
if [ "${KALIMBARA_TSAN_BUILD_ONLY:-0}" = 1 ]; then exit 0; fi

source "$root/scripts/environment.sh"
enter_private_environment tsan
# halt_on_error: the first report fails the test that made it.
export TSAN_OPTIONS="suppressions=$root/tests/sanitizer/thread.supp:halt_on_error=1:second_deadlock_stack=1:print_suppressions=0"
cd "$build"
# The one guard test with a sipp peer is left out (see above).
ctest --output-on-failure -j2 -R '^(EngineThread|EngineThreadRules|EventPumpTest|SipGuardTest)\.' \
  -E '^SipGuardTest\.ANulFromTheServersAddressDoesNotCutTheLine$' "$@"
