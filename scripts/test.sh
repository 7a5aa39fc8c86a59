#!/usr/bin/env bash
# Installs what is missing (Debian, as root), checks the layering of the includes
# (scripts/check_layers.py), then builds and runs every test twice:
# a normal build and one under AddressSanitizer + UndefinedBehaviorSanitizer;
# then a bounded fuzz run and a ThreadSanitizer build of the threaded tests
# (scripts/tsan_tests.txt). The last line counts the stages that passed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_deps

jobs=$(nproc)
# Read by the sanitizer builds only.
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
passed=0
failed=0

# stage NAME COMMAND...: runs one stage and counts it as passed or failed.
stage() {
  local name=$1; shift
  echo "== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
    cmake --build "$dir" -j"$jobs" &&
    (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300)
}

stage "layering check" python3 scripts/check_layers.py
stage "normal build" run_suite build
stage "outside consumer of the installed and the embedded library" env JOBS="$jobs" scripts/consumer_check.sh
stage "sanitizer build (address, undefined)" run_suite build-asan -DZUL_SANITIZE=ON
stage "bounded fuzz run of the parsers and readers" scripts/fuzz.sh "${ZUL_FUZZ_SECONDS:-20}"
stage "thread sanitizer build of the threaded tests" env JOBS="$jobs" scripts/tsan.sh

echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
