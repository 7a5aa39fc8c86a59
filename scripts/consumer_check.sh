#!/usr/bin/env bash
# Uses the library as an outside project does. Installs a finished build
# (BUILD_DIR, default build) into a temporary prefix, then builds and runs
# examples/consumer with find_package on that prefix and again with
# add_subdirectory of this source tree, and compiles one of the guide's host
# programs by hand with the flags of the pkg-config file.
#   JOBS (default nproc) chooses the parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# quietly LOG COMMAND...: runs the command with its output in LOG, shown on failure.
quietly() {
  local log=$1; shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; return 1; }
}

# consumer DIR CMAKE-ARGS...: configures, builds and tests examples/consumer in DIR.
consumer() {
  local dir=$1; shift
  quietly "$work/log" cmake -S examples/consumer -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  quietly "$work/log" cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 120)
}

prefix=$work/prefix
quietly "$work/log" cmake --install "$build" --prefix "$prefix"

echo "-- consumer with find_package(zulproxy)"
consumer "$work/found" -DCMAKE_PREFIX_PATH="$prefix"

echo "-- consumer with add_subdirectory(zulproxy)"
consumer "$work/embedded" -DZULPROXY_SOURCE_DIR="$PWD"

echo "-- a host built with pkg-config --cflags --libs qvzulsrv"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
g++ -std=c++17 -Iexamples examples/guide/host_rules.cpp examples/zulhost/stderr_tracer.cpp \
  $(pkg-config --cflags --libs qvzulsrv) -pthread -o "$work/host_rules"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir qvzulsrv) "$work/host_rules"
