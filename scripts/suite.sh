#!/usr/bin/env bash
# Configures the build tree DIR with the given CMake arguments, builds it and
# runs its whole test suite with CTest.
#   scripts/suite.sh DIR [CMAKE_ARG...]
# JOBS (default nproc) sets the parallelism of the build and of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=$1
shift
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j"$jobs"
cd "$dir"
ctest --output-on-failure -j"$jobs" --timeout 300
