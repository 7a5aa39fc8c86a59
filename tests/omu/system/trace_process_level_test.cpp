/*
 * Checks the process-wide trace level, which decides whether a statement is skipped before the
 * tracer is asked. The fixture installs its capturing tracer before each test and removes it
 * afterwards, because the tracer is process state and would otherwise point at a destroyed object.
 * Installing a tracer also resets the level, so a test that needs its own level sets it in its
 * body.
 */
#include <gtest/gtest.h>

#include "omu/trace/process_tracer.h"
#include "support/capturing_tracer.h"

namespace {

class ProcessTraceLevelTest : public ::testing::Test {
 protected:
  void SetUp() override { omu::SetProcessTracer(&tracer_); }
  void TearDown() override { omu::SetProcessTracer(nullptr); }

  test_support::CapturingTracer tracer_;
};

TEST_F(ProcessTraceLevelTest, StatementsAboveTheKnownLevelDoNotReachTheTracer) {
  omu::SetProcessTraceLevel(500);
  OMU_PROCESS_TRACE(900) << "detail";
  OMU_PROCESS_TRACE(500) << "warning";
  EXPECT_EQ(tracer_.GetMessageBufferCalls(), 1u);
  EXPECT_EQ(tracer_.Texts(), (std::vector<std::string>{"warning"}));
}

TEST_F(ProcessTraceLevelTest, OneSkippedStatementInTheRecheckIntervalStillAsks) {
  omu::SetProcessTraceLevel(500);
  // Skipped statements still ask the tracer once per kRecheckInterval, so three full intervals
  // give three GetMessageBuffer calls.
  for (unsigned i = 0; i < 3 * omu::kRecheckInterval; ++i) OMU_PROCESS_TRACE(900) << "detail";
  EXPECT_EQ(tracer_.GetMessageBufferCalls(), 3u);
}

TEST_F(ProcessTraceLevelTest, InstallingATracerOffersEveryLevelAndNullNone) {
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
  if (tracer_.GetMessageBufferCalls() == 0)
    OMU_PROCESS_TRACE(800) << "then";
  else
    elseTaken = true;
  EXPECT_FALSE(elseTaken);
  EXPECT_EQ(tracer_.Texts(), (std::vector<std::string>{"then"}));
}

}  // namespace
