/*
 * Tests the level gate in front of the process-wide tracer: a statement above the known level is
 * dropped without asking the tracer, except once per recheck time. Tracer and level are shared by
 * the whole process, so the fixture installs its capturing tracer before each test and removes it
 * afterwards. TestClock moves the time by hand, and the count of message buffers handed out shows
 * how often the tracer was asked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "omu/trace/process_tracer.h"
#include "support/capturing_tracer.h"
#include "support/test_clock.h"

namespace {

class ProcessTraceLevelTest : public ::testing::Test {
 protected:
  // Installing a tracer also opens every level, so a test that needs a lower one sets it itself
  // afterwards.
  void SetUp() override { omu::SetProcessTracer(&tracer_); }
  void TearDown() override { omu::SetProcessTracer(nullptr); }

  test_support::CapturingTracer tracer_;
};

TEST_F(ProcessTraceLevelTest, StatementsAboveTheKnownLevelDoNotReachTheTracer) {
  omu::SetProcessTraceLevel(500);
  // Larger numbers mean more detail: 900 is above 500 and dropped, while 500 itself still passes.
  // One buffer call shows that the dropped statement never reached the tracer.
  OMU_PROCESS_TRACE(900) << "detail";
  OMU_PROCESS_TRACE(500) << "warning";
  EXPECT_EQ(tracer_.GetMessageBufferCalls(), 1u);
  EXPECT_EQ(tracer_.Texts(), (std::vector<std::string>{"warning"}));
}

// A level raised without notice is seen however few statements run: once the
// recheck time has passed since the level was learnt, the next statement above
// it asks the tracer, and no other until the time has passed again.
TEST_F(ProcessTraceLevelTest, AStatementAboveTheKnownLevelAsksAgainOnceTheRecheckTimeHasPassed) {
  test_support::TestClock clock;
  omu::SetProcessTraceLevel(500);
  for (int i = 0; i < 10000; ++i) OMU_PROCESS_TRACE(900) << "detail";
  // Stops one millisecond short of the recheck time; the single millisecond added below completes
  // it.
  clock.AdvanceMilliseconds(omu::kLevelRecheckMilliseconds - 1);
  OMU_PROCESS_TRACE(900) << "detail";
  EXPECT_EQ(tracer_.GetMessageBufferCalls(), 0u);

  clock.AdvanceMilliseconds(1);
  OMU_PROCESS_TRACE(900) << "asked";
  // The traced statement before these did not raise the known level: it only restarted the recheck
  // time, so all 10000 are dropped again.
  for (int i = 0; i < 10000; ++i) OMU_PROCESS_TRACE(900) << "detail";
  EXPECT_EQ(tracer_.Texts(), (std::vector<std::string>{"asked"}));

  clock.AdvanceMilliseconds(omu::kLevelRecheckMilliseconds);
  OMU_PROCESS_TRACE(1000) << "asked again";
  EXPECT_EQ(tracer_.Texts(), (std::vector<std::string>{"asked", "asked again"}));

  omu::SetProcessTracer(nullptr);
  clock.AdvanceMilliseconds(10 * omu::kLevelRecheckMilliseconds);
  // Even 200, well below the level of 500, is unwanted without a tracer, however much time has
  // passed.
  EXPECT_FALSE(omu::ProcessTraceWanted(200));
}

// Threads that see the recheck time pass together ask the tracer once.
TEST_F(ProcessTraceLevelTest, ThreadsAboveTheKnownLevelAskOncePerRecheckTime) {
  constexpr int kThreads = 4;
  constexpr int kIntervals = 50;
  test_support::TestClock clock;
  omu::SetProcessTraceLevel(500);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!done.load()) OMU_PROCESS_TRACE(900) << "detail";
    });
  }
  for (int i = 0; i < kIntervals; ++i) {
    clock.AdvanceMilliseconds(omu::kLevelRecheckMilliseconds);
    std::this_thread::yield();
  }
  done = true;
  for (std::thread& thread : threads) thread.join();
  // The time passes 50 times, so at most 50 asks are allowed, where four threads asking separately
  // could reach 200. The count may be lower, since several advances can go by before a thread runs
  // its next statement.
  EXPECT_LE(tracer_.GetMessageBufferCalls(), static_cast<std::size_t>(kIntervals));
}

TEST_F(ProcessTraceLevelTest, InstallingATracerOffersEveryLevelAndNullNone) {
  // A low level first, so that the reinstall below visibly replaces it.
  omu::SetProcessTraceLevel(100);
  omu::SetProcessTracer(&tracer_);
  EXPECT_EQ(omu::GetProcessTraceLevel(), omu::kAllTraceLevels);
  OMU_PROCESS_TRACE(1000) << "all";
  EXPECT_EQ(tracer_.Texts(), (std::vector<std::string>{"all"}));
  omu::SetProcessTracer(nullptr);
  EXPECT_FALSE(omu::ProcessTraceWanted(200));
}

TEST_F(ProcessTraceLevelTest, IsOneStatementInsideIfElse) {
  bool elseTaken = false;
  // An expansion to a bare if would take the else below for itself, and one to two statements
  // would not compile here.
  if (tracer_.GetMessageBufferCalls() == 0)
    OMU_PROCESS_TRACE(800) << "then";
  else
    elseTaken = true;
  EXPECT_FALSE(elseTaken);
  EXPECT_EQ(tracer_.Texts(), (std::vector<std::string>{"then"}));
}

}  // namespace
