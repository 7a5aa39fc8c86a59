#!/usr/bin/env bash
# Benchmarks the example host (inline and --deferred Dispatch) with zulbench and,
# in the same run with the same connection counts, Debian's redis-server
# answering PING through redis-benchmark; prints the figures and the ratios.
#   BUILD_DIR (default build), JOBS (default nproc), SECONDS_PER_RUN (default 5),
#   IDLE_CONNECTIONS (default 10000).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
secs=${SECONDS_PER_RUN:-5}
idle=${IDLE_CONNECTIONS:-10000}
for tool in redis-server redis-benchmark redis-cli; do
  command -v "$tool" >/dev/null || { echo "$tool missing: apt-get install redis-server redis-tools" >&2; exit 1; }
done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zulhost zulbench -j"${JOBS:-$(nproc)}" >/dev/null 2>&1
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

# redis_ping CONNS PIPELINE: "rps p99_us" of redis-benchmark's PING_MBULK.
redis_ping() {
  local n=$(( $1 == 1 ? 150000 : 1000000 ))
  redis-benchmark -p "$REDIS_PORT" -c "$1" -P "$2" -n $((n * $2)) -t ping --csv 2>/dev/null |
    awk -F'","' '/PING_MBULK/ { gsub(/"/, "", $0); split($0, f, ","); printf "%s %.1f\n", f[2], f[7] * 1000 }'
}

REDIS_PORT=$(free_port)
redis-server --port "$REDIS_PORT" --bind 127.0.0.1 --save '' --appendonly no --daemonize no \
  >"$work/redis.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do redis-cli -p "$REDIS_PORT" ping >/dev/null 2>&1 && break; sleep 0.1; done

start_host inline
INLINE_PID=$HOST_PID INLINE_PORT=$HOST_PORT INLINE_UDP=$HOST_UDP
start_host deferred --deferred
DEFERRED_PORT=$HOST_PORT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

printf '%-34s %12s %10s %12s %10s %8s %8s\n' "case" "zul rps" "zul p99us" "redis rps" "redis p99" "rps x" "p99 x"
row() {  # label zulbench-line redis-line
  local zr zp rr rp
  zr=$(field "$2" rps); zp=$(field "$2" p99_us)
  read -r rr rp <<<"$3"
  printf '%-34s %12s %10s %12s %10s %8s %8s\n' "$1" "$zr" "$zp" "$rr" "$rp" "$(ratio "$zr" "$rr")" "$(ratio "$zp" "$rp")"
}

for c in 1 50; do
  redis=$(redis_ping "$c" 1)
  row "tcp ping, $c conn" "$(zb "$INLINE_PORT" --connections "$c")" "$redis"
  inline=$(zb "$INLINE_PORT" --connections "$c" --payload 64)
  row "tcp echo 64B inline, $c conn" "$inline" "$redis"
  deferred=$(zb "$DEFERRED_PORT" --connections "$c" --payload 64)
  printf '%-34s %12s %10s %12s %10s %8s %8s\n' "tcp echo 64B deferred, $c conn" \
    "$(field "$deferred" rps)" "$(field "$deferred" p99_us)" "(inline)" "$(field "$inline" rps)" \
    "$(ratio "$(field "$deferred" rps)" "$(field "$inline" rps)")" "-"
done
row "tcp ping, 50 conn, pipeline 16" "$(zb "$INLINE_PORT" --connections 50 --pipeline 16)" "$(redis_ping 50 16)"
echo "rps x / p99 x: zul / redis (deferred rows: deferred / inline)"
echo
echo "udp ping, 1 socket:      $(zb "$INLINE_UDP" --udp)"
echo "udp echo 64B, 50 sockets: $(zb "$INLINE_UDP" --udp --connections 50 --payload 64)"
echo
echo "idle: $("$build/bin/zulbench" --port "$INLINE_PORT" --idle "$idle" --pings 1000 --pid "$INLINE_PID")"
