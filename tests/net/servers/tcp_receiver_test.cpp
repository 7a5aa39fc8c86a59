#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "asyncio/protocol_exception.h"
#include "net/servers/receiver_fixture.h"
#include "zulframework/servers/tcp_receiver.h"
#include "zulserver/support/client_helpers.h"

namespace {

using zultest::Exchange;

class TcpReceiverTest : public zultest::ReceiverTest<zulframework::servers::TCPReceiver> {
 protected:
  void SetUp() override { Start(0, 30, &locator); }

  zulclient::Socket Connect() { return zultest::ConnectLoopback(localPort); }
};

// The vectors are compared element by element, so a reordered, renamed or additional counter fails
// here.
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
  // The client can have the answer before the loop has finished counting it, so the test waits for
  // an empty task to pass through the loop first.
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
    // Each round opens one connection and routes one request, so this count is also the number of
    // the connection just opened: 0 in the first round, 1 in the second. A second request in a
    // round would break the reply address check below.
    const std::size_t before = router.Count();
    // The explicit length keeps the embedded zero byte: three escaped bytes and the six letters of
    // "secret" make 9. Without it the string would end after the first byte.
    const std::string payload("\x01\x00\xffsecret", 9);
    ASSERT_TRUE(zultest::Send(s, zulclient::RequestPacket(c.encrypted, 77, "svc", payload)));
    zultest::RoutedRequest r;
    ASSERT_TRUE(router.WaitForRequests(before + 1, &r));
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.packetId, 77u);
    EXPECT_EQ(r.serviceId, "svc");
    EXPECT_EQ(r.payload, payload);
    EXPECT_EQ(r.transport, "TCP");
    EXPECT_EQ(r.address, "127.0.0.1");
    EXPECT_EQ(r.port, zultest::LocalPort(s));
    // Connections are numbered from 0: the first one's id is 00 00 00 00.
    EXPECT_EQ(r.replyAddress, std::string("\0\0\0", 3) + static_cast<char>(before));
  }
}

TEST_F(TcpReceiverTest, SendsRepliesToTheConnectionOfTheReplyAddress) {
  zulclient::Socket s = Connect();
  ASSERT_TRUE(zultest::Send(s, zulclient::RequestPacket(false, 5, "a", "b")));
  // The reply address exists once the request has been routed, so the test must wait for the
  // router before it can reply.
  zultest::RoutedRequest request;
  ASSERT_TRUE(router.WaitForRequests(1, &request));
  // A reply address longer than 4 bytes is fine: only the first 4 are read.
  SendReplyOnLoop(request.replyAddress + "x", "PI");
  zulclient::Response r;
  ASSERT_EQ(zultest::Receive(s, r), zulclient::ReadStatus::kOk);
  EXPECT_EQ(r.version, zulclient::kPing);
  EXPECT_EQ(registry.Value("sent"), 1u);
}

TEST_F(TcpReceiverTest, ReplyToAGoneConnectionIsDroppedAndCountedExpired) {
  SendReplyOnLoop(std::string("\0\0\0\x09", 4), "PI");
  EXPECT_TRUE(tracer.Contains(500, "StreamPoolBase: Connection 9 is not exist"));
  // A dropped reply counts as sent as well as expired, so "sent" alone does not prove delivery.
  EXPECT_EQ(registry.Value("sent"), 1u);
  EXPECT_EQ(registry.Value("expired"), 1u);
}

// Three bytes are one short of a connection id, and the exception comes back through
// SendReplyOnLoop to the test.
TEST_F(TcpReceiverTest, ShortReplyAddressThrowsUnexpectedBufferEnd) {
  EXPECT_THROW(SendReplyOnLoop(std::string("\0\0\0", 3), "PI"), asyncio::ProtocolException);
}

TEST_F(TcpReceiverTest, RequestsTheRouterRefusesAreCountedOffcast) {
  router.SetAccept(false);
  zulclient::Socket s = Connect();
  ASSERT_TRUE(zultest::Send(s, zulclient::RequestPacket(false, 1, "a", "b")));
  ASSERT_TRUE(router.WaitForRequests(1));
  // The router has the request before the receiver has acted on the refusal, so the wait above is
  // not enough to read "offcast".
  loop.RunOnLoop([] { return 0; });
  EXPECT_EQ(registry.Value("offcast"), 1u);
}

TEST_F(TcpReceiverTest, RouterFailureClosesTheConnectionAndReachesTheLoop) {
  router.SetOnRequest([](const zultest::RoutedRequest&) { throw std::runtime_error("host failed"); });
  zulclient::Socket s = Connect();
  zulclient::Response r;
  EXPECT_EQ(Exchange(s, zulclient::RequestPacket(false, 1, "a", "b"), r),
            zulclient::ReadStatus::kClosed);
  // The client can notice the close before the loop has recorded the escaped exception.
  loop.RunOnLoop([] { return 0; });
  EXPECT_EQ(loop.Escaped(), std::vector<std::string>{"host failed"});
  // The receiver goes on serving other connections.
  zulclient::Socket other = Connect();
  EXPECT_EQ(Exchange(other, "PI", r), zulclient::ReadStatus::kOk);
}

TEST_F(TcpReceiverTest, MalformedInputClosesOnlyThatConnection) {
  zulclient::Socket bad = Connect();
  zulclient::Response r;
  // The receiver traces the error before it closes the connection.
  EXPECT_EQ(Exchange(bad, "AB", r), zulclient::ReadStatus::kClosed);
  EXPECT_TRUE(tracer.Contains(500, "Connection 0 error: Protocol version mismatched."));
  zulclient::Socket good = Connect();
  EXPECT_EQ(Exchange(good, "PI", r), zulclient::ReadStatus::kOk);
}

TEST_F(TcpReceiverTest, StopClosesEveryConnection) {
  zulclient::Socket s = Connect();
  zulclient::Response r;
  // The answered ping proves that the receiver has taken on the connection before Stop runs, so
  // the close seen later comes from Stop.
  ASSERT_EQ(Exchange(s, "PI", r), zulclient::ReadStatus::kOk);
  loop.RunOnLoop([this] {
    receiver->Stop();
    return 0;
  });
  EXPECT_TRUE(tracer.Contains(700, "Stop TCP Receiver"));
  EXPECT_EQ(Exchange(s, "PI", r), zulclient::ReadStatus::kClosed);
}

}  // namespace
