#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "asyncio/protocol_exception.h"
#include "examples/client/socket.h"
#include "net/servers/receiver_fixture.h"
#include "qvzulsrv/tracer.h"
#include "zulframework/servers/tcp_receiver.h"
#include "zulserver/support/counter_registry_locator.h"
#include "zulserver/support/recording_host_tracer.h"

namespace {

using zulclient::Clock;

auto Deadline() { return Clock::now() + std::chrono::seconds(5); }

class TcpReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QVZULSRV::SetTracer(&tracer);
    receiver = std::make_unique<zulframework::servers::TCPReceiver>(loop.io(), &router, 0, 30,
                                                                    &locator);
    port = receiver->GetLocalPort();
    loop.Start();
  }
  void TearDown() override {
    loop.Stop();
    receiver.reset();
    QVZULSRV::SetTracer(nullptr);
  }

  zulclient::Socket Connect() { return zulclient::ConnectTcp("127.0.0.1", port, 5000); }

  // Sends bytes and reads one response.
  zulclient::ReadStatus Exchange(zulclient::Socket& s, const std::string& bytes,
                                 zulclient::Response& response) {
    std::string pending;
    if (!zulclient::SendAll(s.fd(), bytes, Deadline())) return zulclient::ReadStatus::kClosed;
    return zulclient::ReadTcpResponse(s.fd(), pending, response, Deadline());
  }

  void SendReplyOnLoop(const std::string& replyAddress, const std::string& bytes) {
    loop.RunOnLoop([&] {
      receiver->SendReply(replyAddress, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned int>(bytes.size()), 0);
      return 0;
    });
  }

  zultest::RecordingHostTracer tracer;
  zultest::RecordingCounterRegistry registry;
  zultest::CounterRegistryLocator locator{&registry};
  zultest::RecordingRouter router;
  zultest::LoopThread loop;
  std::unique_ptr<zulframework::servers::TCPReceiver> receiver;
  unsigned short port = 0;
};

TEST_F(TcpReceiverTest, RegistersItsSixCountersInOrder) {
  EXPECT_EQ(registry.names, (std::vector<std::string>{"received", "sent", "ping", "ping_dropped",
                                                      "offcast", "expired"}));
}

TEST_F(TcpReceiverTest, AnswersPingWithoutTheRouter) {
  zulclient::Socket s = Connect();
  zulclient::Response r;
  ASSERT_EQ(Exchange(s, "PI", r), zulclient::ReadStatus::kOk);
  EXPECT_EQ(r.version, zulclient::kPing);
  EXPECT_EQ(router.Count(), 0u);
  loop.RunOnLoop([] { return 0; });
  EXPECT_EQ(registry.Value("received"), 1u);
  EXPECT_EQ(registry.Value("ping"), 1u);
  EXPECT_EQ(registry.Value("sent"), 1u);
}

TEST_F(TcpReceiverTest, RoutesRequestsWithClientInfoAndConnectionIdAsReplyAddress) {
  struct Case {
    bool encrypted;
    unsigned int version;
  };
  for (const Case c : {Case{false, 0}, Case{true, 2}}) {
    zulclient::Socket s = Connect();
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&local), &len);
    const std::size_t before = router.Count();
    const std::string payload("\x01\x00\xffsecret", 9);
    ASSERT_TRUE(zulclient::SendAll(s.fd(), zulclient::RequestPacket(c.encrypted, 77, "svc", payload),
                                   Deadline()));
    zultest::RoutedRequest r;
    ASSERT_TRUE(router.WaitForRequests(before + 1, &r));
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.packetId, 77u);
    EXPECT_EQ(r.serviceId, "svc");
    EXPECT_EQ(r.payload, payload);
    EXPECT_EQ(r.transport, "TCP");
    EXPECT_EQ(r.address, "127.0.0.1");
    EXPECT_EQ(r.port, ntohs(local.sin_port));
    // Connections are numbered from 0: the first one's id is 00 00 00 00.
    EXPECT_EQ(r.replyAddress, std::string("\0\0\0", 3) + static_cast<char>(before));
  }
}

TEST_F(TcpReceiverTest, SendsRepliesToTheConnectionOfTheReplyAddress) {
  zulclient::Socket s = Connect();
  ASSERT_TRUE(zulclient::SendAll(s.fd(), zulclient::RequestPacket(false, 5, "a", "b"), Deadline()));
  zultest::RoutedRequest request;
  ASSERT_TRUE(router.WaitForRequests(1, &request));
  // A reply address longer than 4 bytes is fine: only the first 4 are read.
  SendReplyOnLoop(request.replyAddress + "x", "PI");
  std::string pending;
  zulclient::Response r;
  ASSERT_EQ(zulclient::ReadTcpResponse(s.fd(), pending, r, Deadline()), zulclient::ReadStatus::kOk);
  EXPECT_EQ(r.version, zulclient::kPing);
  EXPECT_EQ(registry.Value("sent"), 1u);
}

TEST_F(TcpReceiverTest, ReplyToAGoneConnectionIsDroppedAndCountedExpired) {
  SendReplyOnLoop(std::string("\0\0\0\x09", 4), "PI");
  EXPECT_TRUE(tracer.Contains(500, "StreamPoolBase: Connection 9 is not exist"));
  EXPECT_EQ(registry.Value("sent"), 1u);
  EXPECT_EQ(registry.Value("expired"), 1u);
}

TEST_F(TcpReceiverTest, ShortReplyAddressThrowsUnexpectedBufferEnd) {
  EXPECT_THROW(SendReplyOnLoop(std::string("\0\0\0", 3), "PI"), asyncio::ProtocolException);
}

TEST_F(TcpReceiverTest, RequestsTheRouterRefusesAreCountedOffcast) {
  router.SetAccept(false);
  zulclient::Socket s = Connect();
  ASSERT_TRUE(zulclient::SendAll(s.fd(), zulclient::RequestPacket(false, 1, "a", "b"), Deadline()));
  ASSERT_TRUE(router.WaitForRequests(1));
  loop.RunOnLoop([] { return 0; });
  EXPECT_EQ(registry.Value("offcast"), 1u);
}

TEST_F(TcpReceiverTest, RouterFailureClosesTheConnectionAndReachesTheLoop) {
  router.SetOnRequest([](const zultest::RoutedRequest&) { throw std::runtime_error("host failed"); });
  zulclient::Socket s = Connect();
  zulclient::Response r;
  EXPECT_EQ(Exchange(s, zulclient::RequestPacket(false, 1, "a", "b"), r),
            zulclient::ReadStatus::kClosed);
  loop.RunOnLoop([] { return 0; });
  EXPECT_EQ(loop.Escaped(), std::vector<std::string>{"host failed"});
  // The receiver goes on serving other connections.
  zulclient::Socket other = Connect();
  EXPECT_EQ(Exchange(other, "PI", r), zulclient::ReadStatus::kOk);
}

TEST_F(TcpReceiverTest, MalformedInputClosesOnlyThatConnection) {
  zulclient::Socket bad = Connect();
  zulclient::Response r;
  EXPECT_EQ(Exchange(bad, "AB", r), zulclient::ReadStatus::kClosed);
  EXPECT_TRUE(tracer.WaitFor(500, "Connection 0 error: Protocol version mismatched."));
  zulclient::Socket good = Connect();
  EXPECT_EQ(Exchange(good, "PI", r), zulclient::ReadStatus::kOk);
}

TEST_F(TcpReceiverTest, StopClosesEveryConnection) {
  zulclient::Socket s = Connect();
  zulclient::Response r;
  ASSERT_EQ(Exchange(s, "PI", r), zulclient::ReadStatus::kOk);
  loop.RunOnLoop([this] {
    receiver->Stop();
    return 0;
  });
  EXPECT_TRUE(tracer.Contains(700, "Stop TCP Receiver"));
  EXPECT_EQ(Exchange(s, "PI", r), zulclient::ReadStatus::kClosed);
}

}  // namespace
