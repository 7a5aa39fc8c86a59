#!/usr/bin/env bash
# The library's main job end to end: installs what is missing (Debian, as root),
# builds the example host and client, starts zulhost on loopback, sends it a
# ping, a plain and an encrypted request over TCP, a request over UDP and a
# request that gets an error reply, prints what came back and stops the host.
#   BUILD_DIR (default build) and JOBS (default nproc) choose the build.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
install_deps

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zulhost zulclient -j"${JOBS:-$(nproc)}" >/dev/null

work=$(mktemp -d)
"$build/bin/zulhost" --tcp 0 --udp 0 >"$work/out" 2>"$work/err" &
host=$!
trap 'kill "$host" 2>/dev/null || true; rm -rf "$work"' EXIT

for _ in $(seq 100); do
  grep -q '^listening ' "$work/out" && break
  kill -0 "$host" 2>/dev/null || { cat "$work/err" >&2; exit 1; }
  sleep 0.1
done
line=$(grep '^listening ' "$work/out") || { echo "zulhost did not start" >&2; exit 1; }
echo "zulhost: $line"
tcp=$(sed -n 's/.*tcp=\([0-9]*\).*/\1/p' <<<"$line")
udp=$(sed -n 's/.*udp=\([0-9]*\).*/\1/p' <<<"$line")

status=0
client() {
  printf '$ zulclient'; printf ' %q' "$@"; echo
  "$build/bin/zulclient" "$@" || status=1
}
client 127.0.0.1 "$tcp" ping
client 127.0.0.1 "$tcp" request echo "hello over tcp"
client 127.0.0.1 "$tcp" request echo "opaque encrypted bytes" --encrypted
client --udp 127.0.0.1 "$udp" request echo "hello over udp"
client 127.0.0.1 "$tcp" request error "this one fails"

kill -TERM "$host"
wait "$host" && echo "zulhost stopped (exit 0)" || { echo "zulhost exit $?" >&2; status=1; }
if [ -s "$work/err" ]; then
  echo "zulhost trace (level <= 500):"
  cat "$work/err"
fi
exit $status
