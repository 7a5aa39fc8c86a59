#include "asyncio/trace_rate_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/process_trace_capture.h"

namespace {

// The burst below takes microseconds; the window is long enough that even a
// busy machine runs it within one window.
constexpr auto kWindow = std::chrono::milliseconds(500);

TEST(TraceRateLimitTest, AdmitsABurstPerWindowThenTracesTheDroppedCount) {
  test_support::ProcessTraceCapture traces;
  asyncio::TraceRateLimit limit("Bad input", 500, kWindow);
  unsigned admitted = 0;
  for (int i = 0; i < 1000; ++i) admitted += limit.Admit() ? 1 : 0;
  EXPECT_EQ(admitted, asyncio::TraceRateLimit::kBurst);
  EXPECT_TRUE(traces.At(500).empty());

  // The window began at the first call, before this sleep.
  std::this_thread::sleep_for(kWindow);
  EXPECT_TRUE(limit.Admit());
  EXPECT_EQ(traces.At(500), (std::vector<std::string>{"Bad input: 990 similar trace lines dropped"}));
}

TEST(TraceRateLimitTest, AdmitsNothingWithoutAProcessTracer) {
  asyncio::TraceRateLimit limit("Bad input", 500, kWindow);
  EXPECT_FALSE(limit.Admit());
}

}  // namespace
