#!/usr/bin/env bash
# Installs what is missing (Debian, as root), checks the layering of the includes
# (scripts/check_layers.py), then builds and runs every test twice:
# a normal build and one under AddressSanitizer + UndefinedBehaviorSanitizer;
# then a bounded fuzz run and a ThreadSanitizer build of the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_deps

jobs=$(nproc)
status=0

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300) || status=1
}

echo "== layering check"
python3 scripts/check_layers.py || status=1
echo "== normal build"
run_suite build
echo "== sanitizer build (address, undefined)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite build-asan -DZUL_SANITIZE=ON

if [ -x scripts/fuzz.sh ]; then
  echo "== bounded fuzz run of the parsers and readers"
  scripts/fuzz.sh "${ZUL_FUZZ_SECONDS:-20}" || status=1
fi
if [ -x scripts/tsan.sh ]; then
  echo "== thread sanitizer build of the end-to-end tests"
  JOBS=$jobs scripts/tsan.sh || status=1
fi

exit $status
