#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "asyncio/protocol_exception.h"
#include "asyncio/trace_rate_limit.h"
#include "net/servers/receiver_fixture.h"
#include "zulframework/servers/udp_receiver.h"
#include "zulserver/support/client_helpers.h"

namespace {

// Most significant byte first: 3 becomes 00 00 00 03.
std::string BigEndian32(omu::uint32 v) {
  std::string s;
  zulclient::AppendU32(s, v);
  return s;
}

class UdpReceiverTest : public zultest::ReceiverTest<zulframework::servers::UDPReceiver> {
 protected:
  void SetUp() override {
    // Start comes first because the server address is built from the port it leaves in localPort.
    Start(0, &locator);
    server = zulclient::MakeAddress("127.0.0.1", localPort);
    client = zultest::BoundUdp(&clientPort);
  }

  void SendDatagram(const std::string& bytes) {
    // A failed ASSERT leaves this helper but not the test that called it, and it compiles here
    // because the helper returns void.
    ASSERT_TRUE(zulclient::SendDatagram(client.fd(), server, bytes));
  }

  zulclient::ReadStatus ReceiveReply(zulclient::Response& r) {
    // The deadline turns a missing reply into a status other than kOk instead of an endless wait.
    return zulclient::ReadUdpResponse(client.fd(), r, zultest::Deadline());
  }

  // A ping round trip: proves the receiver still listens.
  bool Pong() {
    // The next datagram to reach the client is taken as the answer, so no other reply may be
    // pending when this is called.
    SendDatagram("PI");
    zulclient::Response r;
    return ReceiveReply(r) == zulclient::ReadStatus::kOk && r.version == zulclient::kPing;
  }

  sockaddr_in server{};
  zulclient::Socket client;
  unsigned short clientPort = 0;
};

TEST_F(UdpReceiverTest, AnswersPingToTheSender) {
  EXPECT_EQ(registry.names, (std::vector<std::string>{"received", "ping", "sent", "offcast"}));
  EXPECT_TRUE(Pong());
  loop.RunOnLoop([] { return 0; });
  EXPECT_EQ(registry.Value("received"), 1u);
  EXPECT_EQ(registry.Value("ping"), 1u);
  EXPECT_EQ(registry.Value("sent"), 1u);
  EXPECT_EQ(router.Count(), 0u);
}

TEST_F(UdpReceiverTest, RoutesRequestIgnoringBytesAfterThePacket) {
  // The size field says 7, so the payload ends after "payload" and the ten extra bytes are
  // ignored.
  SendDatagram(zulclient::RequestPacket(false, 3, "svc", "payload") + std::string(10, 'z'));
  zultest::RoutedRequest r;
  ASSERT_TRUE(router.WaitForRequests(1, &r));
  EXPECT_EQ(r.version, 0u);
  EXPECT_EQ(r.packetId, 3u);
  EXPECT_EQ(r.serviceId, "svc");
  EXPECT_EQ(r.payload, "payload");
  EXPECT_EQ(r.transport, "UDP");
  EXPECT_EQ(r.address, "127.0.0.1");
  EXPECT_EQ(r.port, clientPort);
  std::string expected("\x7f\0\0\x01", 4);
  // The port follows the four address bytes, high byte first: port 8080 is 0x1f90 and would add 1f
  // 90.
  expected.push_back(static_cast<char>(r.port >> 8));
  expected.push_back(static_cast<char>(r.port & 0xff));
  EXPECT_EQ(r.replyAddress, expected);
}

TEST_F(UdpReceiverTest, RepliesGoBackToTheSendersAddressAndPort) {
  SendDatagram(zulclient::RequestPacket(false, 3, "svc", "payload"));
  zultest::RoutedRequest request;
  ASSERT_TRUE(router.WaitForRequests(1, &request));
  // Magic, packet id 3, flag 0 for no error, payload size 2 and the payload: 2 + 4 + 1 + 4 + 2 =
  // 13 bytes.
  const std::string reply = "ZU" + BigEndian32(3) + std::string(1, '\0') + BigEndian32(2) + "ok";
  SendReplyOnLoop(request.replyAddress, reply);
  zulclient::Response r;
  ASSERT_EQ(ReceiveReply(r), zulclient::ReadStatus::kOk);
  EXPECT_EQ(r.packetId, 3u);
  EXPECT_EQ(r.payload, "ok");
  char hex[32];
  std::snprintf(hex, sizeof hex, "7f000001:%u", static_cast<unsigned>(request.port));
  EXPECT_TRUE(tracer.Contains(900, std::string("UDPReceiver::SendReply to ") + hex));
}

TEST_F(UdpReceiverTest, ShortReplyAddressThrows) {
  // Five bytes hold the whole address but half of the port; a UDP reply address needs six.
  EXPECT_THROW(SendReplyOnLoop(std::string("\x7f\0\0\x01\x1f", 5), "PI"), asyncio::ProtocolException);
}

TEST_F(UdpReceiverTest, MalformedDatagramsAreDroppedWithATrace) {
  struct Case {
    std::string datagram;
    int level;
    std::string trace;
  };
  // A valid start of 8 bytes: magic, packet id, service id length 1 and the id "s". The cases that
  // use it differ in the data size that follows.
  const std::string header = "ZU" + BigEndian32(1) + std::string(1, '\1') + "s";
  // Datagrams that end too early are traced at level 300, such as the one announcing 100 payload
  // bytes and carrying 50. Those that break a protocol rule are traced at level 700.
  const Case cases[] = {
      {header + BigEndian32(100) + std::string(50, 'x'), 300,
       "UDPReceiver: event error: Unexpected buffer end"},
      {"Z", 300, "UDPReceiver: event error: Unexpected buffer end"},
      {"", 300, "UDPReceiver: event error: Unexpected buffer end"},
      {header + BigEndian32(0x10000) + "x", 700, "UDPReceiver: protocol error: too big size"},
      {"AB", 700, "UDPReceiver: protocol error: Protocol version mismatched."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    SendDatagram(c.datagram);
    // The ping's answer comes after the datagram before it has been handled.
    EXPECT_TRUE(Pong());
    EXPECT_TRUE(tracer.Contains(c.level, c.trace));
  }
  // The oversized case leaves a second trace with the announced size: 0x10000 is 65536, one above
  // the UDP limit.
  EXPECT_TRUE(tracer.Contains(500, "Package exceeds the maximum size: 65536"));
  EXPECT_EQ(router.Count(), 0u);
}

// Anyone can send truncated datagrams: their level-300 traces are bounded per
// second (with the count of those dropped), and the receiver goes on serving.
TEST_F(UdpReceiverTest, AFloodOfTruncatedDatagramsLeavesABoundedTrace) {
  constexpr int kRounds = 80;
  constexpr int kPerRound = 25;  // well within the socket's receive buffer
  const std::string kTrace = "UDPReceiver: event error: ";
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(60);
  int sent = 0;
  for (int round = 0; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
    for (int i = 0; i < kPerRound; ++i) SendDatagram("Z");
    sent += kPerRound;
    // Answered after the datagrams before it have been handled.
    ASSERT_TRUE(Pong());
  }
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(loop.RunOnLoop([&] { return registry.Value("received"); }), static_cast<omu::uint64>(sent));
  std::size_t traced = 0;
  for (const std::string& text : tracer.At(300)) traced += text.compare(0, kTrace.size(), kTrace) == 0 ? 1 : 0;
  EXPECT_GE(traced, 1u);
  EXPECT_LE(traced, (asyncio::TraceRateLimit::kBurst + 1) * static_cast<std::size_t>(seconds + 2));

  // A later window tells how many lines were left out.
  bool told = false;
  for (int i = 0; i < 10000 && !told && std::chrono::steady_clock::now() < deadline; ++i) {
    SendDatagram("Z");
    ASSERT_TRUE(Pong());
    told = tracer.Has(300, "similar trace lines dropped");
  }
  EXPECT_TRUE(told);

  SendDatagram(zulclient::RequestPacket(false, 7, "svc", "still served"));
  zultest::RoutedRequest r;
  ASSERT_TRUE(router.WaitForRequests(1, &r));
  EXPECT_EQ(r.payload, "still served");
}

TEST_F(UdpReceiverTest, StaysListeningWhenTheRouterThrows) {
  router.SetOnRequest([](const zultest::RoutedRequest&) { throw std::runtime_error("host failed"); });
  SendDatagram(zulclient::RequestPacket(false, 1, "a", "b"));
  ASSERT_TRUE(router.WaitForRequests(1));
  // The pong also shows that the failed datagram has been handled, so the escaped exception can be
  // read next without an empty loop task.
  EXPECT_TRUE(Pong());
  EXPECT_EQ(loop.Escaped(), std::vector<std::string>{"host failed"});
}

TEST_F(UdpReceiverTest, RequestsTheRouterRefusesAreCountedOffcast) {
  router.SetAccept(false);
  SendDatagram(zulclient::RequestPacket(false, 1, "a", "b"));
  ASSERT_TRUE(router.WaitForRequests(1));
  // The router sees the request before the receiver counts the refusal.
  loop.RunOnLoop([] { return 0; });
  EXPECT_EQ(registry.Value("offcast"), 1u);
}

}  // namespace
