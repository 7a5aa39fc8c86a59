#!/usr/bin/env bash
# Configures the build tree DIR with the given CMake arguments, builds it and
# runs its whole test suite with CTest.
#   scripts/suite.sh DIR [CMAKE_ARG...]
# JOBS (default nproc) sets the parallelism of the build and of the tests.
# SUITE_TARGETS=tests builds only what the tests need (every *_test binary and
# the programs and libraries it depends on), not the benchmarks; the default
# builds everything.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=$1
shift
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=(all)
if [ "${SUITE_TARGETS:-all}" = tests ]; then
  mapfile -t targets < <(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*_test\)$/\1/p')
  [ ${#targets[@]} -gt 0 ] || targets=(all)
fi
cmake --build "$dir" --target "${targets[@]}" -j"$jobs"
cd "$dir"
ctest --output-on-failure -j"$jobs" --timeout 300
