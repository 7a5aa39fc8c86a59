/*
 * Sends real datagrams over loopback between the socket under test and a plain Boost.Asio peer.
 * Incoming data reaches the client through the loop, so receive tests have to run it, while
 * sending works without it. The remaining tests cover failed sends, a busy port and a socket
 * destroyed with a receive pending.
 */
#include "asyncio/udp_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asyncio/exception.h"
#include "asyncio/io_context.h"
#include "net/asyncio/loopback.h"
#include "support/expect_thrown.h"

namespace {

using boost::asio::ip::udp;

class RecordingClient : public asyncio::UDPClient {
 public:
  struct Datagram {
    asyncio::Result result;
    unsigned int bytes;
    unsigned int address;
    unsigned short port;
  };
  void RecvDone(const asyncio::Result& result, unsigned int bytes, unsigned int address,
                unsigned short port) override {
    received.push_back({result, bytes, address, port});
  }
  std::vector<Datagram> received;
};

class UdpSocketTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, so tests ask for the real one through
  // local_endpoint().
  UdpSocketTest() : peer_(io_, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {}

  asyncio::IoContext io_;
  RecordingClient client_;
  // Built from the loop and the client, so it has to be declared after both and is destroyed
  // before them.
  asyncio::UDPSocket socket_{io_, &client_, 0};
  udp::socket peer_;
};

TEST_F(UdpSocketTest, ReceivesADatagramWithItsSender) {
  std::vector<unsigned char> buffer(0xffff);
  socket_.AsyncRecv(buffer);
  peer_.send_to(boost::asio::buffer("PI", 2), udp::endpoint(boost::asio::ip::address_v4::loopback(), socket_.GetLocalPort()));
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return !client_.received.empty(); }));
  EXPECT_TRUE(client_.received[0].result.IsOK());
  EXPECT_EQ(client_.received[0].bytes, 2u);
  EXPECT_EQ(client_.received[0].address, 0x7f000001u);
  EXPECT_EQ(client_.received[0].port, peer_.local_endpoint().port());
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 2), "PI");
}

TEST_F(UdpSocketTest, SendsADatagramToAnAddressAndPort) {
  socket_.SendTo("PI", 2, 0x7f000001, peer_.local_endpoint().port());
  char buffer[8];
  udp::endpoint sender;
  // Blocks until the datagram arrives. The loop never runs in this test, so SendTo must have sent
  // it by itself.
  const std::size_t got = peer_.receive_from(boost::asio::buffer(buffer), sender);
  EXPECT_EQ(std::string(buffer, got), "PI");
  EXPECT_EQ(sender.port(), socket_.GetLocalPort());
}

TEST_F(UdpSocketTest, RefusedSendThrowsAndTheSocketStaysUsable) {
  // More than a UDP datagram can hold, as its length field has 16 bits (at most 65535).
  const std::vector<char> tooBig(70000, 'x');
  test_support::ExpectThrown<asyncio::Exception>(
      [&] { socket_.SendTo(tooBig.data(), tooBig.size(), 0x7f000001, peer_.local_endpoint().port()); },
      [&](const auto& e) {
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot send_to, error: ", 0), 0u) << e.what();
        EXPECT_GT(std::string(e.what()).size(), std::string("Cannot send_to, error: ").size());
      });
  socket_.SendTo("ok", 2, 0x7f000001, peer_.local_endpoint().port());
  char buffer[8];
  udp::endpoint sender;
  EXPECT_EQ(peer_.receive_from(boost::asio::buffer(buffer), sender), 2u);
}

TEST_F(UdpSocketTest, DeletedSocketReportsNothing) {
  // Lives outside the block, so the storage outlasts the socket that is still receiving into it.
  std::vector<unsigned char> buffer(16);
  {
    RecordingClient other;
    asyncio::UDPSocket socket(io_, &other, 0);
    socket.AsyncRecv(buffer);
  }
  net_test::RunReady(io_);
  EXPECT_TRUE(client_.received.empty());
}

TEST_F(UdpSocketTest, BusyPortFailsWithBind) {
  test_support::ExpectThrown<boost::system::system_error>(
      [&] { asyncio::UDPSocket second(io_, &client_, socket_.GetLocalPort()); },
      [&](const auto& e) { EXPECT_NE(std::string(e.what()).find("bind"), std::string::npos) << e.what(); });
}

}  // namespace
