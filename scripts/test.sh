#!/usr/bin/env bash
# The test command. Installs what is missing (Debian, as root), checks the
# layering of the includes (scripts/check_layers.py), then runs side by side:
# the normal build and its tests, the build under AddressSanitizer +
# UndefinedBehaviorSanitizer and its tests, a bounded fuzz run of the parsers
# and readers (scripts/fuzz.sh), and every test under ThreadSanitizer
# (scripts/tsan.sh); once the normal build has ended, an outside project is
# built on its installed and on the embedded library (scripts/consumer_check.sh).
# Each stage's output is printed whole when it ends; the
# last line counts the stages that passed.
#   JOBS (default nproc) is the number of cores the stages share.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_deps

jobs=${JOBS:-$(nproc)}
# Each concurrent stage builds and tests with half of the cores, so that the
# serial steps of one (links, long tests, the fuzz run) leave room for the others.
share=$(((jobs + 1) / 2))
# Read by the sanitizer builds only.
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
passed=0
failed=0
logs=$(mktemp -d)
declare -A stage_name=() stage_id=() stage_start=()
trap 'for pid in "${!stage_name[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$logs"' EXIT

# count NAME STATUS: counts a stage that ended with STATUS.
count() {
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1"
  fi
}

# stage NAME COMMAND...: runs one stage now.
stage() {
  local name=$1 status=0
  shift
  echo "== $name"
  "$@" || status=$?
  count "$name" "$status"
}

# start NAME [--after STAGE] COMMAND...: starts one stage beside the others, or
# once the started stage STAGE has ended (a stage that needs its build); its
# output goes to a log.
start() {
  local name=$1 after="" id=${#stage_id[@]}
  shift
  if [ "${1:-}" = --after ]; then
    after=${stage_id[$2]}
    shift 2
  fi
  stage_id[$name]=$id
  stage_start[$name]=$SECONDS
  echo "== $name: started"
  (
    if [ -n "$after" ]; then
      until [ -e "$logs/$after.done" ]; do sleep 1; done
    fi
    status=0
    "$@" || status=$?
    touch "$logs/$id.done"
    exit "$status"
  ) >"$logs/$id.log" 2>&1 &
  stage_name[$!]=$name
}

# finish: as each started stage ends, prints its output and counts it.
finish() {
  local pid status
  while [ ${#stage_name[@]} -gt 0 ]; do
    status=0
    wait -n -p pid "${!stage_name[@]}" || status=$?
    echo "== ${stage_name[$pid]} ($((SECONDS - stage_start[${stage_name[$pid]}])) s)"
    cat "$logs/${stage_id[${stage_name[$pid]}]}.log"
    count "${stage_name[$pid]}" "$status"
    unset "stage_name[$pid]"
  done
}

stage "layering check" python3 scripts/check_layers.py
start "normal build" env JOBS="$share" scripts/suite.sh build
start "outside consumer of the installed and the embedded library" --after "normal build" \
  env JOBS="$share" scripts/consumer_check.sh
start "sanitizer build (address, undefined)" env JOBS="$share" scripts/suite.sh build-asan -DZUL_SANITIZE=ON
start "bounded fuzz run of the parsers and readers" env FUZZ_JOBS="$share" \
  scripts/fuzz.sh "${ZUL_FUZZ_SECONDS:-20}"
start "thread sanitizer build of every test" env JOBS="$share" scripts/tsan.sh
finish

echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
