#!/usr/bin/env bash
# Benchmarks the example host (inline and --deferred Dispatch) with zulbench and,
# in the same run with the same connection counts, Debian's redis-server
# answering PING, both driven by zulbench (RESP mode for redis; redis-benchmark
# stays as a second reference); prints the figures and the ratios. With
# STRESS=1 it then runs zulstress's hostile-load scenarios against a fresh
# zulhost (BUDGET_MIB sets its --budget-mib; STRESS_SCALE scales the counts).
# With SYSCALLS=1 it counts the system calls per request of both servers (perf).
#   BUILD_DIR (default build), JOBS (default nproc), SECONDS_PER_RUN (default 5),
#   IDLE_CONNECTIONS (default 10000).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
secs=${SECONDS_PER_RUN:-5}
idle=${IDLE_CONNECTIONS:-10000}
# redis-server and redis-tools serve only this script's side-by-side figures.
if ! command -v redis-server >/dev/null || ! command -v redis-benchmark >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y redis-server redis-tools >/dev/null
  fi
fi
for tool in redis-server redis-benchmark redis-cli; do
  command -v "$tool" >/dev/null || { echo "$tool missing: apt-get install redis-server redis-tools" >&2; exit 1; }
done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zulhost zulbench zulstress -j"${JOBS:-$(nproc)}" >/dev/null 2>&1
ulimit -n $((idle + 1000)) 2>/dev/null || echo "warning: cannot raise the open-file limit" >&2

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# start_host NAME [zulhost options]: starts zulhost, sets HOST_PID and HOST_PORT.
start_host() {
  local name=$1; shift
  "$build/bin/zulhost" --tcp 0 --udp 0 --trace 200 "$@" >"$work/$name.out" 2>"$work/$name.err" &
  HOST_PID=$!
  pids+=("$HOST_PID")
  for _ in $(seq 100); do grep -q '^listening ' "$work/$name.out" && break; sleep 0.1; done
  HOST_PORT=$(sed -n 's/.*tcp=\([0-9]*\).*/\1/p' "$work/$name.out")
  HOST_UDP=$(sed -n 's/.*udp=\([0-9]*\).*/\1/p' "$work/$name.out")
  [ -n "$HOST_PORT" ] || { echo "zulhost did not start" >&2; cat "$work/$name.err" >&2; exit 1; }
}

# field LINE KEY: the value of key=value in a zulbench line.
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }

zb() { "$build/bin/zulbench" --port "$1" --seconds "$secs" --warmup 1 "${@:2}"; }

# redis_benchmark_ping CONNS PIPELINE: "rps p99_us" of redis-benchmark's PING_MBULK, a
# second reference only: it is a different client from zulbench.
redis_benchmark_ping() {
  local n=$(( $1 == 1 ? 150000 : 1000000 ))
  redis-benchmark -p "$REDIS_PORT" -c "$1" -P "$2" -n $((n * $2)) -t ping --csv 2>/dev/null |
    awk -F'","' '/PING_MBULK/ { gsub(/"/, "", $0); split($0, f, ","); printf "%s %.1f\n", f[2], f[7] * 1000 }'
}

REDIS_PORT=$(free_port)
redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --save '' --appendonly no --daemonize no \
  >"$work/redis.log" 2>&1 &
REDIS_PID=$!
pids+=("$REDIS_PID")
for _ in $(seq 100); do redis-cli -p "$REDIS_PORT" ping >/dev/null 2>&1 && break; sleep 0.1; done

start_host inline
INLINE_PID=$HOST_PID INLINE_PORT=$HOST_PORT INLINE_UDP=$HOST_UDP
start_host deferred --deferred
DEFERRED_PORT=$HOST_PORT DEFERRED_PID=$HOST_PID

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# The same client for both servers: zulbench, with client threads enough to
# saturate a single-threaded server; server CPU per request from /proc/PID/stat.
threads_for() { if [ "$1" -ge 8 ]; then echo 4; else echo 1; fi; }
printf '%-32s %10s %8s %8s %10s %8s %8s %7s %7s\n' "case" "zul rps" "zul p99" "zul cpu" \
  "redis rps" "r p99" "r cpu" "rps x" "cpu x"
row() {  # label zulbench-line redis-line
  local zr zp zc rr rp rc
  zr=$(field "$2" rps); zp=$(field "$2" p99_us); zc=$(field "$2" server_cpu_us_per_req)
  rr=$(field "$3" rps); rp=$(field "$3" p99_us); rc=$(field "$3" server_cpu_us_per_req)
  printf '%-32s %10s %8s %8s %10s %8s %8s %7s %7s\n' "$1" "$zr" "$zp" "$zc" "$rr" "$rp" "$rc" \
    "$(ratio "$zr" "$rr")" "$(ratio "$zc" "$rc")"
}
resp() { zb "$REDIS_PORT" --resp --pid "$REDIS_PID" --threads "$(threads_for "$1")" --connections "$1" "${@:2}"; }
zul() { zb "$1" --pid "$2" --threads "$(threads_for "$3")" --connections "$3" "${@:4}"; }

for c in 1 50; do
  redis=$(resp "$c")
  row "tcp ping, $c conn" "$(zul "$INLINE_PORT" "$INLINE_PID" "$c")" "$redis"
  inline=$(zul "$INLINE_PORT" "$INLINE_PID" "$c" --payload 64)
  row "tcp echo 64B inline, $c conn" "$inline" "$redis"
  deferred=$(zul "$DEFERRED_PORT" "$DEFERRED_PID" "$c" --payload 64)
  row "tcp echo 64B deferred, $c conn" "$deferred" "$redis"
  echo "  deferred / inline rps: $(ratio "$(field "$deferred" rps)" "$(field "$inline" rps)")"
done
row "tcp ping, 50 conn, pipeline 16" "$(zul "$INLINE_PORT" "$INLINE_PID" 50 --pipeline 16)" "$(resp 50 --pipeline 16)"
echo "rps x / cpu x: zul / redis-server PING, both driven by zulbench"
echo
for c in 1 50; do
  echo "redis-benchmark PING_MBULK, $c conn (different client, reference only): $(redis_benchmark_ping "$c" 1)"
done
echo
echo "udp ping, 1 socket:      $(zb "$INLINE_UDP" --udp)"
echo "udp echo 64B, 50 sockets: $(zb "$INLINE_UDP" --udp --connections 50 --payload 64)"
echo
echo "idle: $("$build/bin/zulbench" --port "$INLINE_PORT" --idle "$idle" --pings 1000 --pid "$INLINE_PID")"

# syscalls_per_request PID PORT zulbench-options: the server's system calls per
# request during one zulbench run, counted by perf's system-call tracepoint.
syscalls_per_request() {
  local pid=$1 port=$2 line perf_pid
  shift 2
  perf stat -x, -e raw_syscalls:sys_enter -p "$pid" -o "$work/perf" &
  perf_pid=$!
  sleep 0.3
  line=$("$build/bin/zulbench" --port "$port" --seconds "$secs" --warmup 0 "$@")
  kill -INT "$perf_pid"
  wait "$perf_pid" 2>/dev/null || true
  awk -F, -v r="$(field "$line" requests)" '/raw_syscalls/ { printf "%.2f", $1 / r }' "$work/perf"
}

if [ "${SYSCALLS:-0}" = 1 ]; then
  echo
  if command -v perf >/dev/null; then
    for c in 1 50; do
      t=$(threads_for "$c")
      echo "syscalls per request, $c conn: zul ping $(syscalls_per_request "$INLINE_PID" "$INLINE_PORT" \
        --connections "$c" --threads "$t"), redis PING $(syscalls_per_request "$REDIS_PID" "$REDIS_PORT" \
        --resp --connections "$c" --threads "$t")"
    done
  else
    echo "syscalls per request: perf missing" >&2
  fi
fi

if [ "${STRESS:-0}" = 1 ]; then
  ulimit -n 4096 2>/dev/null || true
  start_host stress --trace 500 ${BUDGET_MIB:+--budget-mib "$BUDGET_MIB"}
  echo
  "$build/bin/zulstress" --port "$HOST_PORT" --pid "$HOST_PID" --scale "${STRESS_SCALE:-1}"
  echo "stress: trace output of the host: $(stat -c %s "$work/stress.err") bytes"
fi
