#!/usr/bin/env bash
# Builds the end-to-end tests (and the example host they drive) under
# ThreadSanitizer in build-tsan and runs them through ctest.
#   JOBS (default nproc) chooses the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_deps

build=build-tsan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUL_TSAN=ON >/dev/null
# The end-to-end tests live in tests/zulserver; their suites are named EndToEnd*.
targets=(zulhost zulclient)
for test in tests/zulserver/*_test.cpp; do
  targets+=("zulserver_$(basename "$test" .cpp)")
done
targets+=(omu_cache_cache_concurrency_test)
# The thread pools, the thread manager and the timer.
for test in tests/omu/threading/*_test.cpp; do
  targets+=("omu_threading_$(basename "$test" .cpp)")
done
# The scheduler's timer, pool and client threads.
for test in tests/omu/scheduler/scheduler*_test.cpp; do
  targets+=("omu_scheduler_$(basename "$test" .cpp)")
done
cmake --build "$build" --target "${targets[@]}" -j"${JOBS:-$(nproc)}"
# halt_on_error: a race fails the test instead of scrolling by.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$build"
ctest --output-on-failure --timeout 300 \
  -R '^(EndToEnd|CacheConcurrency|ThreadPool|Timer|ThreadManager|ManagedPools|Pool2|TaskHandle|ThreadContexts|ThreadRunnable|ThreadSettings|FsRedirection|ThreadLauncher|SchedulerTest|SchedulerDelivery/)'
