// The load client's idle test: opens many TCP connections that send nothing,
// then measures pings on one further connection while they stay open, and
// reports how much the server's resident memory grew (read from /proc when the
// server's pid is given).
#pragma once

#include <cstdint>
#include <string>

#include "bench/zulbench_histogram.h"

namespace zulbench {

struct IdleOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 0;
  int connections = 10000;
  int pings = 1000;
  int serverPid = 0;  // 0: do not read the server's memory
};

struct IdleResult {
  int opened = 0;
  std::int64_t rssBeforeKiB = -1;
  std::int64_t rssAfterKiB = -1;
  int pingsAnswered = 0;
  Histogram latency;
};

IdleResult RunIdle(const IdleOptions& options);

}  // namespace zulbench
