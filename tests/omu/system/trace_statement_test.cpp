/*
 * Runs single trace statements against a capturing tracer and compares the buffer requests,
 * commits and reference count it recorded. A statement asks for a buffer at its level, formats
 * into it through a stream, and commits when that stream is destroyed. Text that outgrows the
 * buffer leads to a second request for a larger one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "omu/trace/trace.h"
#include "support/capturing_tracer.h"

namespace {

using omu::detail::TraceRecord;
using omu::detail::TraceStream;
using test_support::CapturingTracer;

// Shared by the tests of this file, so a test that reads it must set it to zero first.
int evaluations = 0;
int Counted(int value) {
  ++evaluations;
  return value;
}

TEST(TraceStatementTest, NullTracerCallsNothingAndEvaluatesNothing) {
  evaluations = 0;
  omu::ITracer* none = nullptr;
  OMU_TRACE(none, 300) << "never " << Counted(1);
  omu::objptr_t<omu::ITracer> empty;
  OMU_TRACE(empty, 300) << Counted(2);
  EXPECT_EQ(evaluations, 0);
}

TEST(TraceStatementTest, RefusedLevelAsksOnceAndFormatsNothing) {
  CapturingTracer tracer(500);
  evaluations = 0;
  OMU_TRACE(&tracer, 900) << "detail " << Counted(1);
  EXPECT_EQ(evaluations, 0);
  EXPECT_EQ(tracer.GetMessageBufferCalls(), 1u);
  EXPECT_EQ(tracer.CommitCalls(), 0u);
  EXPECT_EQ(tracer.References(), 0);
}

TEST(TraceStatementTest, AcceptedLevelCommitsOneMessageAtThatLevel) {
  CapturingTracer tracer(500);
  OMU_TRACE(&tracer, 300) << "failed: " << 42;
  ASSERT_EQ(tracer.Messages().size(), 1u);
  EXPECT_EQ(tracer.Messages()[0].level, 300);
  EXPECT_EQ(tracer.Messages()[0].text, "failed: 42");
  ASSERT_EQ(tracer.Requests().size(), 1u);
  EXPECT_EQ(tracer.Requests()[0].size, TraceRecord::kInitialSize);
  EXPECT_EQ(tracer.References(), 0);
}

TEST(TraceStatementTest, WorksThroughAnOwningPointer) {
  CapturingTracer tracer;
  omu::objptr_t<omu::ITracer> held(&tracer);
  OMU_TRACE(held, 800) << "held";
  omu::objptr_t<CapturingTracer> derived(&tracer);
  OMU_TRACE(derived, 800) << "derived";
  EXPECT_EQ(tracer.Texts(), (std::vector<std::string>{"held", "derived"}));
  EXPECT_EQ(tracer.References(), 2);
}

TEST(TraceStatementTest, IsOneStatementInsideIfElseWithoutBraces) {
  CapturingTracer tracer;
  // The false pass shows that the else binds to this if and not to a condition inside the macro.
  for (bool condition : {true, false}) {
    bool elseTaken = false;
    if (condition)
      OMU_TRACE(&tracer, 800) << "then";
    else
      elseTaken = true;
    EXPECT_EQ(elseTaken, !condition);
  }
  EXPECT_EQ(tracer.Texts(), std::vector<std::string>{"then"});
}

TEST(TraceStatementTest, ExceptionFromAnInsertedValueStillCommitsWhatWasWritten) {
  CapturingTracer tracer;
  auto fails = []() -> int { throw std::runtime_error("value"); };
  // The text is written before fails() runs because C++17 evaluates the left operand of << first.
  // Unwinding then destroys the stream, which commits "before ".
  EXPECT_THROW(OMU_TRACE(&tracer, 800) << "before " << fails(), std::runtime_error);
  EXPECT_EQ(tracer.SingleText(), "before ");
  EXPECT_EQ(tracer.References(), 0);
}

TEST(TraceStatementTest, LongMessageEnlargesTheSameBufferToTwiceTheSize) {
  CapturingTracer tracer;
  const std::string text(600, 'x');
  OMU_TRACE(&tracer, 800) << text;
  const auto requests = tracer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].level, TraceStream::kEnlargeLevel);
  EXPECT_EQ(requests[1].size, 2 * TraceRecord::kInitialSize);
  EXPECT_EQ(requests[1].bufferIn, requests[0].bufferOut);
  EXPECT_EQ(tracer.SingleText(), text);
}

TEST(TraceStatementTest, EnlargementAsksForTheNeededSizeWhenMoreThanDouble) {
  CapturingTracer tracer;
  const std::string text(3000, 'y');
  OMU_TRACE(&tracer, 800) << "a" << text;
  const auto requests = tracer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The needed size is 1 + 3000 = 3001, which is more than twice the initial size, so doubling
  // would not be enough.
  EXPECT_EQ(requests[1].size, 3001u);
  EXPECT_EQ(tracer.SingleText(), "a" + text);
}

TEST(TraceStatementTest, RefusedEnlargementKeepsOnlyTextInsertedAfterIt) {
  CapturingTracer tracer;
  tracer.SetRefuseEnlargement(true);
  // The 500 characters fit, but 500 + 100 do not. The refused enlargement drops both pieces, and
  // writing goes on with "tail" and 7.
  OMU_TRACE(&tracer, 800) << std::string(500, 'a') << std::string(100, 'b') << "tail" << 7;
  EXPECT_EQ(tracer.SingleText(), "tail7");
}

TEST(TraceStatementTest, ConcurrentMessagesEachCommitTheirOwnText) {
  CapturingTracer tracer;
  TraceRecord first(&tracer, 800);
  TraceRecord second(&tracer, 900);
  {
    TraceStream a(first);
    // Locals are destroyed in reverse order, so b commits before a and "second" becomes message 0.
    // The records are still alive when the messages are read, so the commit comes from the stream.
    TraceStream b(second);
    a << "first";
    b << "second";
  }
  const auto messages = tracer.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "second");
  EXPECT_EQ(messages[0].level, 900);
  EXPECT_EQ(messages[1].text, "first");
}

}  // namespace
