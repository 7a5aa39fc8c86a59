/*
 * Lets at most kBurst trace lines through per window and counts the others. A window opens with
 * the first call after the old one has run out, and that call reports the earlier count: kBurst +
 * 3 calls in one window lead to "3 similar trace lines dropped".
 */
#include "asyncio/trace_rate_limit.h"

#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"

namespace asyncio {

TraceRateLimit::TraceRateLimit(const char* kind, int level, std::chrono::steady_clock::duration window)
    : kind_(kind), level_(level), window_(window) {}

bool TraceRateLimit::Admit() {
  if (::omu::GetProcessTracer() == nullptr) return false;
  unsigned long long dropped = 0;
  bool admit = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now - windowStart_ >= window_) {
      windowStart_ = now;
      admitted_ = 0;
      dropped = dropped_;
      dropped_ = 0;
    }
    admit = admitted_ < kBurst;
    if (admit) {
      ++admitted_;
    } else {
      ++dropped_;
    }
  }
  // Traced after the lock is released, so other threads do not wait on the output.
  if (dropped != 0) {
    OMU_PROCESS_TRACE(level_) << kind_ << ": " << dropped << " similar trace lines dropped";
  }
  return admit;
}

}  // namespace asyncio
