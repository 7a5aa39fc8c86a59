/*
 * Runs asyncio::Acceptor on real loopback sockets. The acceptor listens from its constructor on
 * and calls CanAccept from the event loop, where the client takes the pending stream; nothing is
 * accepted unless a test runs the loop. Port 0 lets the system choose a free port, which the tests
 * read back through GetLocalPort.
 */
#include "asyncio/acceptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <string>

#include "asyncio/io_context.h"
#include "net/asyncio/loopback.h"
#include "support/expect_thrown.h"
#include "support/process_trace_capture.h"

namespace {

class CountingClient : public asyncio::AcceptorClient {
 public:
  void CanAccept(asyncio::Acceptor& acceptor) override {
    ++accepted;
    // Taking the stream inside the callback is what hands the connection over to the client.
    streams.push_back(acceptor.TakePendingStream());
  }
  int accepted = 0;
  std::vector<std::shared_ptr<asyncio::Details::BaseAsyncStream>> streams;
};

class AcceptorTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order and after the test's local acceptor, so the loop and
  // the client outlive it.
  test_support::ProcessTraceCapture traces_;
  asyncio::IoContext io_;
  CountingClient client_;
};

TEST_F(AcceptorTest, AcceptsOneConnectionAfterAnother) {
  asyncio::Acceptor acceptor(io_, &client_, 0, 0, 0);
  auto first = net_test::Connect(io_, acceptor.GetLocalPort());
  auto second = net_test::Connect(io_, acceptor.GetLocalPort());
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return client_.accepted == 2; }));
  unsigned int address = 0;
  unsigned short port = 0;
  client_.streams[1]->GetRemoteEndpoint(address, port);
  // The loopback address in host byte order, with 0x7f as its highest byte.
  EXPECT_EQ(address, 0x7f000001u);
  EXPECT_EQ(port, second.local_endpoint().port());
}

TEST_F(AcceptorTest, CloseDuringAPendingAcceptStopsAccepting) {
  asyncio::Acceptor acceptor(io_, &client_, 0, 0, 0);
  acceptor.Close();
  // poll runs what is ready without waiting. The context stops once it has no work left, so
  // another pending accept would keep it from being stopped.
  io_.poll();
  EXPECT_EQ(client_.accepted, 0);
  EXPECT_TRUE(io_.stopped()) << "no new accept was started";
}

TEST_F(AcceptorTest, BusyPortFailsWithBind) {
  asyncio::Acceptor first(io_, &client_, 0, 0, 0);
  test_support::ExpectThrown<boost::system::system_error>(
      [&] { asyncio::Acceptor second(io_, &client_, 0, first.GetLocalPort(), 0); },
      [&](const auto& e) { EXPECT_NE(std::string(e.what()).find("bind"), std::string::npos) << e.what(); });
}

// Lowers the soft descriptor limit to the lowest free descriptor, so that no
// new descriptor can be opened; restores the limit when destroyed.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    // POSIX open returns the lowest free number. The limit is one above the highest number
    // allowed, so if this gives 12, only 0 to 11 stay usable.
    const int lowestFree = ::open("/dev/null", O_RDONLY);
    ::close(lowestFree);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorsExhausted() { Restore(); }
  void Restore() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(AcceptorTest, OutOfDescriptorsRetriesLaterInsteadOfSpinning) {
  asyncio::Acceptor acceptor(io_, &client_, 0, 0, 0);
  boost::asio::ip::tcp::socket socket(io_);
  // The client socket needs its descriptor before the limit is lowered.
  socket.open(boost::asio::ip::tcp::v4());
  // The checks below run once before descriptors run out: a sanitizer's first
  // check of a polymorphic object needs a descriptor of its own.
  EXPECT_FALSE(traces_.Has(300, "out of file descriptors"));
  EXPECT_EQ(client_.accepted, 0);
  {
    DescriptorsExhausted exhausted;
    // Connecting succeeds without an accept, because the kernel completes the connection and
    // queues it for the listener.
    socket.connect(net_test::Loopback(acceptor.GetLocalPort()));
    ASSERT_TRUE(net_test::RunUntil(io_, [&] { return traces_.Has(300, "out of file descriptors"); }));
    EXPECT_EQ(client_.accepted, 0);
  }
  // The limit is back and no new connection is made: the acceptor's own retry must pick up the one
  // still queued.
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return client_.accepted == 1; }));
}

}  // namespace
