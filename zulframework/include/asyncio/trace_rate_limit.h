// asyncio::TraceRateLimit: bounds one kind of trace line that outside input can
// provoke (malformed packets, connections reset by their peers), so that a
// flood of garbage cannot make the trace output the bottleneck of the loop.
//
// Each window (one second by default) admits the first kBurst lines of the
// kind in full; the rest are counted, and the first line of a later window is
// preceded by "<kind>: N similar trace lines dropped" at the kind's level.
// Usage, with a static limiter per kind:
//   static asyncio::TraceRateLimit limit("Unexpected version", 500);
//   if (limit.Admit()) OMU_PROCESS_TRACE(500) << ...;
// Thread safe.
#pragma once

#include <chrono>
#include <mutex>

namespace asyncio {

class TraceRateLimit {
 public:
  static constexpr unsigned kBurst = 10;

  // kind must outlive the limiter (a literal).
  TraceRateLimit(const char* kind, int level,
                 std::chrono::steady_clock::duration window = std::chrono::seconds(1));
  TraceRateLimit(const TraceRateLimit&) = delete;
  TraceRateLimit& operator=(const TraceRateLimit&) = delete;

  // Whether this line is to be traced; false without a process tracer.
  bool Admit();

 private:
  const char* const kind_;
  const int level_;
  const std::chrono::steady_clock::duration window_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point windowStart_{};
  unsigned admitted_ = 0;
  unsigned long long dropped_ = 0;
};

}  // namespace asyncio
