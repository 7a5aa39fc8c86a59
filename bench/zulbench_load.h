// The load client's closed loop: each connection (TCP) or socket (UDP) keeps
// `depth` requests in flight and sends the next one as soon as a response
// arrives, so the rate is what the server sustains. Requests are pings or
// "echo" requests with a payload of a given size, or (resp) RESP PING commands,
// so that the same client drives a RESP server for comparison. With a server
// pid it also reads the server's CPU time (/proc/PID/stat) over the measured
// time.
#pragma once

#include <cstdint>
#include <string>

#include "bench/zulbench_histogram.h"

namespace zulbench {

struct LoadOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 0;
  bool udp = false;
  int connections = 1;
  int depth = 1;             // requests in flight per connection
  int payload = 0;           // 0: pings; otherwise request payload bytes
  std::string service = "echo";
  double seconds = 5;        // measured time
  double warmup = 1;         // unmeasured time before it
  int threads = 1;
  bool resp = false;         // RESP "PING" instead of the packet protocol
  int serverPid = 0;         // 0: no server CPU figure
};

struct LoadResult {
  std::uint64_t requests = 0;  // responses received while measuring
  std::uint64_t errors = 0;    // closed connections, malformed responses, lost datagrams
  double seconds = 0;
  Histogram latency;
  double serverCpuSeconds = -1;  // user + system time of the server while measuring; -1: unknown
};

// Runs the load; throws std::runtime_error when it cannot connect.
LoadResult RunLoad(const LoadOptions& options);

}  // namespace zulbench
