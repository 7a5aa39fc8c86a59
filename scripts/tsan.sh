#!/usr/bin/env bash
# Builds the tree under ThreadSanitizer in build-tsan (the tests, the example
# programs and the shared library that the end-to-end tests drive) and runs the
# whole suite there, so that every test that starts a thread, itself or through
# the components it drives, is race-checked. A report fails its test
# (halt_on_error); scripts/tsan.supp lists the suppressions, each with its reason.
#   JOBS (default nproc) sets the parallelism of the build and of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_deps

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp ${TSAN_OPTIONS:-}"
exec scripts/suite.sh build-tsan -DZUL_TSAN=ON
