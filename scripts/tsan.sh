#!/usr/bin/env bash
# Builds the tests listed in scripts/tsan_tests.txt (and the example host the
# end-to-end tests drive) under ThreadSanitizer in build-tsan and runs them.
#   JOBS (default nproc) chooses the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_deps

build=build-tsan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUL_TSAN=ON >/dev/null

# A test file tests/a/b/name_test.cpp is the binary a_b_name_test.
targets=()
filters=()
while read -r glob filter; do
  [[ -z "$glob" || "$glob" == \#* ]] && continue
  for test in $glob; do
    [ -e "$test" ] || continue
    dir=$(dirname "${test#tests/}")
    targets+=("${dir//\//_}_$(basename "$test" .cpp)")
    filters+=("${filter:-*}")
  done
done < scripts/tsan_tests.txt
cmake --build "$build" --target zulhost zulclient "${targets[@]}" -j"${JOBS:-$(nproc)}"

# halt_on_error: a race fails the test instead of scrolling by.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
status=0
for i in "${!targets[@]}"; do
  echo "== tsan ${targets[$i]}"
  "$build/bin/${targets[$i]}" --gtest_filter="${filters[$i]}" --gtest_brief=1 || status=1
done
exit $status
