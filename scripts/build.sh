#!/usr/bin/env bash
# Configures and builds into build/ (RelWithDebInfo keeps assertions' value
# with optimisation and symbols). KALIMBARA_BUILD_DIR names another folder;
# KALIMBARA_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# KALIMBARA_SANITIZE=thread with ThreadSanitizer (scripts/tsan-test.sh).
# Arguments name targets to build (e.g. kalimbara kalimbara-launcher); none builds everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KALIMBARA_BUILD_DIR:-$root/build}
# The program finds its files under the prefix it was built for, and the
# package installs under /usr.
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr)
# A folder configured with a sanitizer keeps it when none is named (its cached
# flags would stay anyway; the benchmarks would be switched on beside them).
if [ -z "${KALIMBARA_SANITIZE:-}" ] && [ -f "$build/CMakeCache.txt" ]; then
  case $(sed -n 's/^KALIMBARA_SANITIZER:STRING=//p' "$build/CMakeCache.txt") in
    address) KALIMBARA_SANITIZE=1 ;;
    thread) KALIMBARA_SANITIZE=thread ;;
  esac
fi
# A sanitizer's build is for the tests: optimised lightly (what the sanitizers'
# authors advise), line tables for its reports, no benchmarks.
# KALIMBARA_BENCHMARKS=OFF leaves the benchmark programs out (the test run
# needs none of them).
if [ "${KALIMBARA_SANITIZE:-0}" != 0 ]; then
  flags+=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DKALIMBARA_BENCHMARKS=OFF)
else
  flags+=(-DKALIMBARA_BENCHMARKS="${KALIMBARA_BENCHMARKS:-ON}")
fi
if [ "${KALIMBARA_SANITIZE:-0}" = 1 ]; then
  sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  flags+=(-DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DKALIMBARA_SANITIZER=address)
elif [ "${KALIMBARA_SANITIZE:-0}" = thread ]; then
  sanitize="-fsanitize=thread -fno-omit-frame-pointer"
  flags+=(-DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DKALIMBARA_SANITIZER=thread)
fi
targets=()
if [ $# -gt 0 ]; then targets=(--target "$@"); fi
cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" "${targets[@]}"
