#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/*_fuzz.cpp) with clang under
# AddressSanitizer + UndefinedBehaviorSanitizer in build-fuzz, then runs each
# one for a bounded time. Exits non-zero when a target crashes or fails to build.
#
#   scripts/fuzz.sh [seconds per target, default 20]
#
# Corpora grow in build-fuzz/corpus/<target> (seeded from fuzz/corpus/<target>
# when that exists); crashing inputs land in build-fuzz/artifacts/.
# FUZZ_JOBS sets the build parallelism (default 4); FUZZ_CMAKE_ARGS adds
# configure arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
dir=build-fuzz

targets=()
for src in fuzz/*_fuzz.cpp; do
  [ -e "$src" ] || continue
  targets+=("$(basename "$src" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi

# Coverage instrumentation for all code, not only the target files.
# shellcheck disable=SC2086
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZUL_FUZZ=ON -DZUL_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  ${FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$dir" --target "${targets[@]}" -j"${FUZZ_JOBS:-4}"

mkdir -p "$dir/artifacts"
status=0
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds+=("fuzz/corpus/$target")
  echo "== fuzz $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$dir/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$dir/artifacts/$target-" -print_final_stats=1 "$corpus" "${seeds[@]}"; then
    echo "FAILED: $target"
    status=1
  fi
done
exit $status
