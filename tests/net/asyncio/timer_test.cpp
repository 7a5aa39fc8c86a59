/*
 * Checks when a timer calls its client and when it must stay silent. Each test arms timers on the
 * fixture's loop, drains that loop on its own thread and then reads the client's count, so the
 * plain int needs no lock.
 */
#include "asyncio/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "asyncio/io_context.h"
#include "net/asyncio/loopback.h"
#include "support/process_trace_capture.h"

namespace {

constexpr asyncio::Timeout kShort = 1000;  // 1 ms

class CountingClient : public asyncio::TimerClient {
 public:
  void OnTimer(asyncio::Timer*) override { ++fired; }
  int fired = 0;
};

class TimerTest : public ::testing::Test {
 protected:
  // Runs the loop until it has no work left (bounded).
  void Drain() { ASSERT_TRUE(net_test::RunUntil(io_, [&] { return io_.poll() == 0 && io_.stopped(); })); }

  // Declared before the loop, so the capture is in place first and outlives it.
  test_support::ProcessTraceCapture traces_;
  asyncio::IoContext io_;
  CountingClient client_;
};

TEST_F(TimerTest, CallsTheClientOnceWhenItExpires) {
  auto timer = asyncio::Timer::Create(io_, &client_);
  timer->AsyncWait(kShort);
  Drain();
  EXPECT_EQ(client_.fired, 1);
}

TEST_F(TimerTest, NewWaitReplacesTheArmedOne) {
  auto timer = asyncio::Timer::Create(io_, &client_);
  timer->AsyncWait(kShort);
  timer->AsyncWait(kShort);
  Drain();
  EXPECT_EQ(client_.fired, 1);
}

// Both timers share one client, so a single count of zero covers both ways of stopping.
TEST_F(TimerTest, CancelledOrDeactivatedTimerCallsNobody) {
  auto cancelled = asyncio::Timer::Create(io_, &client_);
  cancelled->AsyncWait(kShort);
  cancelled->Cancel();
  auto deactivated = asyncio::Timer::Create(io_, &client_);
  deactivated->AsyncWait(kShort);
  deactivated->Deactivate();
  Drain();
  EXPECT_EQ(client_.fired, 0);
  EXPECT_TRUE(traces_.Has(900, "timer is deactivated!"));
}

TEST_F(TimerTest, PendingWaitKeepsTheTimerAlive) {
  auto timer = asyncio::Timer::Create(io_, &client_);
  timer->AsyncWait(kShort);
  // Drops the test's own reference while the wait is pending. The callback can still come only if
  // the wait itself holds the timer.
  timer.reset();
  Drain();
  EXPECT_EQ(client_.fired, 1);
}

TEST_F(TimerTest, CancelAfterTheExpiryWasQueuedStillStopsIt) {
  // A read completion and the timer's expiry become ready in the same turn of
  // the loop; the read's handler, which runs first, cancels the timer.
  boost::asio::local::stream_protocol::socket reader(io_), writer(io_);
  boost::asio::local::connect_pair(reader, writer);
  auto timer = asyncio::Timer::Create(io_, &client_);
  char byte = 0;
  bool read = false;
  boost::asio::async_read(reader, boost::asio::buffer(&byte, 1), [&](const boost::system::error_code&, std::size_t) {
    read = true;
    timer->Cancel();
  });
  timer->AsyncWait(kShort);
  boost::asio::write(writer, boost::asio::buffer("x", 1));
  // Nothing polls the loop during these 20 ms, so the 1 ms wait runs out while the byte is already
  // there. Drain then finds both ready at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Drain();
  EXPECT_TRUE(read);
  EXPECT_EQ(client_.fired, 0);
}

}  // namespace
