// The library in-process over loopback: requests reach the host, replies come
// back inline and deferred, and failures are handled without losing the host's
// context or the server.
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qvzulsrv/qvzulsrv.h"
#include "support/patience.h"
#include "zulserver/support/client_helpers.h"
#include "zulserver/support/recording_host.h"
#include "zulserver/support/recording_host_tracer.h"
#include "zulserver/support/running_server.h"

namespace {

using zulclient::ReadStatus;
using zulclient::Response;
using zultest::HostRequest;

// payload goes in as a bare pointer and length, so it must stay alive until the host gets context
// back. A temporary will do only for an inline reply inside OnRequest, where the first test checks
// that this happens before Dispatch returns.
void DispatchEcho(void* context, const HostRequest& r, const std::string& payload) {
  QVZULSRV::Dispatch(context, true, r.replyAddress, r.tcp(), r.version, r.packetId, 0,
                     reinterpret_cast<const unsigned char*>(payload.data()),
                     static_cast<unsigned int>(payload.size()));
}

// The server is given pointers to tracer and host, so it is declared after them and reset in
// TearDown, which makes it go first.
class EndToEndInProcess : public ::testing::Test {
 protected:
  void StartServer(bool withUdp = true) {
    server = std::make_unique<zultest::RunningServer>(&tracer, &host, withUdp);
  }
  void SetUp() override { StartServer(); }
  void TearDown() override { server.reset(); }

  zultest::RecordingHostTracer tracer;
  zultest::RecordingHost host;
  std::unique_ptr<zultest::RunningServer> server;
};

TEST_F(EndToEndInProcess, TcpRequestReachesTheHostAndTheInlineReplyComesBack) {
  // The handler runs on the event-loop thread, so a promise brings its finding back: whether the
  // host already had the context when Dispatch returned.
  std::promise<bool> dispatchedBeforeReturn;
  int context = 0;
  host.SetOnRequest([&](const HostRequest& r) {
    DispatchEcho(&context, r, "echo:" + r.payload);
    dispatchedBeforeReturn.set_value(host.Dispatched(&context));
  });
  zulclient::Socket s = server->Connect();
  Response response;
  ASSERT_EQ(zultest::Exchange(s, zulclient::RequestPacket(false, 42, "svc.a", "hello"), response),
            ReadStatus::kOk);
  EXPECT_EQ(response.version, zulclient::kPlain);
  EXPECT_EQ(response.packetId, 42u);
  EXPECT_EQ(response.errorCode, 0u);
  EXPECT_EQ(response.payload, "echo:hello");

  HostRequest r;
  ASSERT_TRUE(host.WaitForRequest(1, &r));
  EXPECT_EQ(r.transport, "TCP");
  EXPECT_EQ(r.clientAddress, "127.0.0.1");
  EXPECT_EQ(r.clientPort, zultest::LocalPort(s));
  EXPECT_EQ(r.replyAddress, std::string(4, '\0'));  // the first connection, id 0
  EXPECT_EQ(r.version, 0u);
  EXPECT_EQ(r.serviceId, "svc.a");
  EXPECT_NE(r.requestTime, 0u);
  // The client can have its answer before the handler reaches set_value, so a wait is needed; its
  // bound turns a handler that never gets there into a failure, not a hang.
  auto dispatched = dispatchedBeforeReturn.get_future();
  ASSERT_EQ(dispatched.wait_for(test_support::kPatience), std::future_status::ready);
  EXPECT_TRUE(dispatched.get());
}

TEST_F(EndToEndInProcess, EncryptedPayloadIsRelayedUnchangedWithItsVersion) {
  host.SetOnRequest([](const HostRequest& r) { DispatchEcho(nullptr, r, r.payload); });
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end: 4 raw bytes and the 7 of " sealed" make 11.
  const std::string opaque("\x00\xff\x10\x80 sealed", 11);
  zulclient::Socket s = server->Connect();
  Response response;
  ASSERT_EQ(zultest::Exchange(s, zulclient::RequestPacket(true, 7, "svc", opaque), response),
            ReadStatus::kOk);
  EXPECT_EQ(response.version, zulclient::kEncrypted);
  EXPECT_EQ(response.payload, opaque);
}

TEST_F(EndToEndInProcess, DeferredDispatchFromAnotherThreadKeepsThePayloadUntilOnDispatched) {
  zulclient::Socket s = server->Connect();
  ASSERT_TRUE(zultest::Send(s, zulclient::RequestPacket(false, 9, "svc", "later")));
  HostRequest r;
  // No OnRequest handler is set, so the host only records the request and nothing answers until
  // the worker does.
  ASSERT_TRUE(host.WaitForRequest(1, &r));
  auto payload = std::make_unique<std::string>("answer");
  std::thread worker([&] { DispatchEcho(payload.get(), r, *payload); });
  worker.join();
  ASSERT_TRUE(host.WaitForDispatched(payload.get()));
  Response response;
  ASSERT_EQ(zultest::Receive(s, response), ReadStatus::kOk);
  EXPECT_EQ(response.packetId, 9u);
  EXPECT_EQ(response.payload, "answer");
}

TEST_F(EndToEndInProcess, RepliesQueuedFromSeveralThreadsAreAllSentAndEachDispatchedOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  std::string requests;
  for (int i = 0; i < kThreads * kPerThread; ++i)
    requests += zulclient::RequestPacket(false, static_cast<unsigned>(i), "svc", "p");
  zulclient::Socket s = server->Connect();
  ASSERT_TRUE(zultest::Send(s, requests));
  ASSERT_TRUE(host.WaitForRequest(kThreads * kPerThread));

  std::vector<HostRequest> all(kThreads * kPerThread);
  for (int i = 0; i < kThreads * kPerThread; ++i) ASSERT_TRUE(host.WaitForRequest(i + 1, &all[i]));
  // Only the addresses count: 1000 distinct contexts in a vector that is never resized, so each
  // pointer stays valid and tells one reply from another.
  std::vector<int> contexts(kThreads * kPerThread);
  const std::string payload = "queued";
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; thread 1, for example, answers indexes 250
    // to 499, so no two threads share a request.
    workers.emplace_back([&, t] {
      for (int i = t * kPerThread; i < (t + 1) * kPerThread; ++i) DispatchEcho(&contexts[i], all[i], payload);
    });
  }
  for (std::thread& w : workers) w.join();

  std::vector<int> seen(kThreads * kPerThread, 0);
  // One read can bring several replies, so bytes past the current one are kept in pending for the
  // next Receive.
  std::string pending;
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    Response response;
    ASSERT_EQ(zultest::Receive(s, response, pending), ReadStatus::kOk) << i;
    // Checked with ASSERT, since an id above 999 would index past the end of seen. Replies from
    // different threads may come in any order, so they are ticked off by id.
    ASSERT_LT(response.packetId, seen.size());
    ++seen[response.packetId];
    EXPECT_EQ(response.payload, payload);
  }
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    EXPECT_EQ(seen[i], 1) << i;
    EXPECT_TRUE(host.WaitForDispatched(&contexts[i])) << i;
  }
  // The waits above show that each context came back at least once; a total of exactly 1000 rules
  // out a second return.
  EXPECT_EQ(host.DispatchedCount(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST_F(EndToEndInProcess, ErrorReplyCarriesTheCodeAndNoPayload) {
  host.SetOnRequest([](const HostRequest& r) {
    QVZULSRV::Dispatch(nullptr, true, r.replyAddress, true, r.version, r.packetId, 1, nullptr, 0);
  });
  zulclient::Socket s = server->Connect();
  Response response;
  ASSERT_EQ(zultest::Exchange(s, zulclient::RequestPacket(false, 3, "error", "x"), response),
            ReadStatus::kOk);
  EXPECT_EQ(response.errorCode, 1u);
  EXPECT_TRUE(response.payload.empty());
}

TEST_F(EndToEndInProcess, SendFalseWritesNothingButReturnsTheContext) {
  int context = 0;
  host.SetOnRequest([&](const HostRequest& r) {
    QVZULSRV::Dispatch(&context, false, r.replyAddress, true, r.version, r.packetId, 0, nullptr, 0);
  });
  zulclient::Socket s = server->Connect();
  ASSERT_TRUE(zultest::Send(s, zulclient::RequestPacket(false, 3, "drop", "x")));
  // Once the context is back the drop is settled, so a reply written by mistake would come ahead
  // of the ping's answer and fail the version check below.
  ASSERT_TRUE(host.WaitForDispatched(&context));
  // The next thing on the connection is the ping's answer: nothing was written.
  Response response;
  ASSERT_EQ(zultest::Exchange(s, "PI", response), ReadStatus::kOk);
  EXPECT_EQ(response.version, zulclient::kPing);
}

TEST_F(EndToEndInProcess, PingIsAnsweredWithoutTheHostOverTcpAndUdp) {
  zulclient::Socket s = server->Connect();
  Response response;
  ASSERT_EQ(zultest::Exchange(s, "PI", response), ReadStatus::kOk);
  EXPECT_EQ(response.version, zulclient::kPing);
  zulclient::Socket u = zultest::BoundUdp();
  ASSERT_EQ(zultest::ExchangeUdp(u, server->UdpAddress(), "PI", response), ReadStatus::kOk);
  EXPECT_EQ(response.version, zulclient::kPing);
  EXPECT_EQ(host.RequestCount(), 0u);
}

TEST_F(EndToEndInProcess, UdpReplyGoesBackToTheSendersAddressAndPort) {
  host.SetOnRequest([](const HostRequest& r) { DispatchEcho(nullptr, r, "udp:" + r.payload); });
  unsigned short port = 0;
  zulclient::Socket u = zultest::BoundUdp(&port);
  Response response;
  ASSERT_EQ(zultest::ExchangeUdp(u, server->UdpAddress(),
                                 zulclient::RequestPacket(false, 5, "svc", "dgram"), response),
            ReadStatus::kOk);
  EXPECT_EQ(response.packetId, 5u);
  EXPECT_EQ(response.payload, "udp:dgram");
  HostRequest r;
  ASSERT_TRUE(host.WaitForRequest(1, &r));
  EXPECT_EQ(r.transport, "UDP");
  EXPECT_EQ(r.clientAddress, "127.0.0.1");
  EXPECT_EQ(r.clientPort, port);
  // A UDP reply address is the four IPv4 bytes and then the port, high byte first: port 8080
  // (0x1f90) would end in 1f 90. The explicit length keeps the two zero bytes of the loopback
  // address.
  std::string expected("\x7f\0\0\x01", 4);
  expected.push_back(static_cast<char>(port >> 8));
  expected.push_back(static_cast<char>(port & 0xff));
  EXPECT_EQ(r.replyAddress, expected);
}

TEST_F(EndToEndInProcess, ReplyToAConnectionThatIsGoneIsTracedAndTheContextReturned) {
  zulclient::Socket s = server->Connect();
  ASSERT_TRUE(zultest::Send(s, zulclient::RequestPacket(false, 1, "svc", "x")));
  HostRequest r;
  ASSERT_TRUE(host.WaitForRequest(1, &r));
  // replyAddress names the connection only by its id, so the answer must wait until the server has
  // dropped connection 0; an earlier one could still find it there.
  s.Close();
  // Wait until the server has seen the close, then answer.
  ASSERT_TRUE(tracer.WaitFor(900, "Connection 0 closed: EOF"));
  int context = 0;
  const std::string payload = "too late";  // lives until OnDispatched
  DispatchEcho(&context, r, payload);
  // The reply step traces before it hands the context back.
  EXPECT_TRUE(host.WaitForDispatched(&context));
  EXPECT_TRUE(tracer.Contains(500, "StreamPoolBase: Connection 0 is not exist"));
}

// Replies the response writer refuses, and reply addresses too short for their
// transport: the reply is traced and dropped, the context still comes back,
// inline and deferred alike, and the connection goes on.
TEST_F(EndToEndInProcess, RefusedRepliesAreTracedAndStillReturnTheContext) {
  struct Case {
    const char* name;
    unsigned int version;
    unsigned int errorCode;
    std::string payload;
    bool shortAddress;
  };
  // Each row breaks one rule: an error code goes with an empty payload, a zero code needs a
  // payload, version 3 is not a known one, and a TCP address needs its 4 id bytes but gets 3.
  const Case cases[] = {
      {"error code with payload", 0, 5, "x", false},
      {"no error and no payload", 0, 0, "", false},
      {"unknown version", 3, 0, "x", false},
      {"reply address too short", 0, 0, "x", true},
  };
  for (bool inline_ : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (inline_ ? " inline" : " deferred"));
      int context = 0;
      auto answer = [&](const HostRequest& r) {
        const std::string address = c.shortAddress ? r.replyAddress.substr(0, 3) : r.replyAddress;
        QVZULSRV::Dispatch(&context, true, address, true, c.version, r.packetId, c.errorCode,
                           reinterpret_cast<const unsigned char*>(c.payload.data()),
                           static_cast<unsigned int>(c.payload.size()));
      };
      // Inline, the host calls answer itself; deferred, it only records and a thread answers
      // below. answer refers to this round's locals, so the handler is replaced before the next
      // request is sent and removed after the last round.
      host.SetOnRequest(inline_ ? std::function<void(const HostRequest&)>(answer) : nullptr);
      zulclient::Socket s = server->Connect();
      // The host keeps its requests across rounds, so this round's request is the one after the
      // count taken here, which must come before the send. Pings are not counted, so before runs
      // from 0 to 7 over the 8 rounds.
      const std::size_t before = host.RequestCount();
      ASSERT_TRUE(zultest::Send(s, zulclient::RequestPacket(false, 1, "svc", "x")));
      HostRequest r;
      ASSERT_TRUE(host.WaitForRequest(before + 1, &r));
      if (!inline_) std::thread([&] { answer(r); }).join();
      EXPECT_TRUE(host.WaitForDispatched(&context));
      EXPECT_TRUE(tracer.Contains(300, "ZulServer::Dispatch: reply dropped: "));
      Response response;
      // A ping on the same connection shows both that it is still open and that no byte of the
      // refused reply was written ahead of the answer.
      EXPECT_EQ(zultest::Exchange(s, "PI", response), ReadStatus::kOk);
      EXPECT_EQ(response.version, zulclient::kPing);
    }
  }
  host.SetOnRequest(nullptr);
}

TEST_F(EndToEndInProcess, PingVersionReplyIsThePingAnswerAlone) {
  host.SetOnRequest([](const HostRequest& r) {
    // Version 1 asks for a ping answer, so the 4 payload bytes must not reach the client.
    QVZULSRV::Dispatch(nullptr, true, r.replyAddress, true, 1, r.packetId, 0,
                       reinterpret_cast<const unsigned char*>("tail"), 4);
  });
  zulclient::Socket s = server->Connect();
  std::string pending;
  Response response;
  // The ping goes out right behind the request, so two ping answers are due: one for the host's
  // reply and one from the server itself. Stray payload bytes would spoil the second or stay in
  // pending.
  ASSERT_TRUE(zultest::Send(s, zulclient::RequestPacket(false, 1, "svc", "x") + "PI"));
  ASSERT_EQ(zultest::Receive(s, response, pending), ReadStatus::kOk);
  EXPECT_EQ(response.version, zulclient::kPing);
  ASSERT_EQ(zultest::Receive(s, response, pending), ReadStatus::kOk);
  EXPECT_EQ(response.version, zulclient::kPing);
  EXPECT_TRUE(pending.empty());
}

TEST_F(EndToEndInProcess, MalformedTcpInputClosesThatConnectionOnly) {
  // Opened before the bad input arrives, so the ping on it afterwards shows that an existing
  // connection outlives the closing of its neighbour.
  zulclient::Socket other = server->Connect();
  zulclient::Socket bad = server->Connect();
  Response response;
  // Service-id length 0 is refused.
  EXPECT_EQ(zultest::Exchange(bad, std::string("ZU\0\0\0\1\0", 7), response), ReadStatus::kClosed);
  EXPECT_EQ(zultest::Exchange(other, "PI", response), ReadStatus::kOk);
}

TEST_F(EndToEndInProcess, MalformedUdpDatagramIsDroppedAndTheServerGoesOn) {
  zulclient::Socket u = zultest::BoundUdp();
  ASSERT_TRUE(zulclient::SendDatagram(u.fd(), server->UdpAddress(), "XY-not-a-packet"));
  // The ping's answer comes after the bad datagram has been handled.
  Response response;
  EXPECT_EQ(zultest::ExchangeUdp(u, server->UdpAddress(), "PI", response), ReadStatus::kOk);
  EXPECT_TRUE(tracer.Contains(700, "UDPReceiver: protocol error: "));
}

TEST_F(EndToEndInProcess, HostExceptionClosesTheTcpConnectionAndTheLoopGoesOn) {
  // Throws for every request, TCP and UDP alike, to the end of the test; pings get through because
  // they never reach the host.
  host.SetOnRequest([](const HostRequest&) { throw std::runtime_error("host failed"); });
  zulclient::Socket s = server->Connect();
  Response response;
  EXPECT_EQ(zultest::Exchange(s, zulclient::RequestPacket(false, 1, "svc", "x"), response),
            ReadStatus::kClosed);
  // A ping answered on a new connection: the loop has been restarted.
  zulclient::Socket next = server->Connect();
  EXPECT_EQ(zultest::Exchange(next, "PI", response), ReadStatus::kOk);
  EXPECT_TRUE(tracer.Contains(300, "ZulServer::Run: ex='host failed', worker restarted"));
  // The UDP receiver stays listening too.
  zulclient::Socket u = zultest::BoundUdp();
  ASSERT_TRUE(zulclient::SendDatagram(u.fd(), server->UdpAddress(),
                                      zulclient::RequestPacket(false, 2, "svc", "x")));
  // The host records a request even though its handler throws, so the second one, sent by UDP, is
  // seen here without being answered.
  ASSERT_TRUE(host.WaitForRequest(2));
  EXPECT_EQ(zultest::ExchangeUdp(u, server->UdpAddress(), "PI", response), ReadStatus::kOk);
}

TEST_F(EndToEndInProcess, StopInsideOnRequestStopsTheLoopWithoutDeadlock) {
  // OnRequest runs on the event-loop thread, so a Stop that waited here for the loop to end would
  // wait for itself.
  host.SetOnRequest([](const HostRequest&) { QVZULSRV::Stop(); });
  zulclient::Socket s = server->Connect();
  ASSERT_TRUE(zultest::Send(s, zulclient::RequestPacket(false, 1, "svc", "x")));
  ASSERT_TRUE(host.WaitForRequest(1));
  server->JoinLoop();  // Run has returned
  EXPECT_TRUE(tracer.Contains(500, "ZulServer::Stop: called on the event-loop thread"));
  EXPECT_TRUE(tracer.Contains(800, "ZulServer::Run: releasing semaphore"));
}

class EndToEndWithoutUdp : public EndToEndInProcess {
 protected:
  // Replaces the base SetUp and does not call it, so the only server started is the one without
  // UDP.
  void SetUp() override { StartServer(false); }
};

TEST_F(EndToEndWithoutUdp, UdpReplyWithoutUdpReceiverIsDroppedAndReturnsTheContext) {
  zulclient::Socket s = server->Connect();
  ASSERT_TRUE(zultest::Send(s, zulclient::RequestPacket(false, 1, "svc", "x")));
  HostRequest r;
  ASSERT_TRUE(host.WaitForRequest(1, &r));
  int context = 0;
  // The address is well formed, loopback with port 8080 (0x1f90), and the reply has a payload and
  // no error code, so the missing receiver is the one reason left for the drop.
  QVZULSRV::Dispatch(&context, true, std::string("\x7f\0\0\x01\x1f\x90", 6), false, 0, 1, 0,
                     reinterpret_cast<const unsigned char*>("x"), 1);
  EXPECT_TRUE(host.WaitForDispatched(&context));
  EXPECT_TRUE(tracer.Contains(500, "ZulServer::Dispatch: no UDP receiver, reply dropped"));
}

}  // namespace
