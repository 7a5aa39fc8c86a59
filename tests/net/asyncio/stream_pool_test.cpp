/*
 * Drives a StreamPool with the external request protocol through real loopback sockets, and checks
 * request parsing, answer order, time-outs, resets, output limits and the process-wide buffer
 * budget. Bytes a test writes come out of the pool as calls of ProcessRequest on the recording
 * client, whose onRequest hook answers through Reply and the pool's Send; ReadResponse parses the
 * answer at the peer's end. A failed connection arrives in OnConnectionError, where the client
 * records it and closes it. Client, server and loop share one thread, so a test has to keep the
 * loop turning while it waits.
 */
#include "asyncio/stream_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "asyncio/buffer_budget.h"
#include "asyncio/io_context.h"
#include "net/asyncio/loopback.h"
#include "net/service/bytes.h"
#include "support/process_trace_capture.h"
#include "zulframework/service/protocol.h"

namespace {

using asyncio::Result;
using zulframework::service::ExternalRequestPacket;
using zulframework::service::ExternalRequestProtocol;
using zulframework::service::ExternalResponsePacket;
using zulframework::service::ExternalResponseProtocol;
using Pool = asyncio::StreamPool<ExternalRequestProtocol>;
using Connection = Pool::Connection;
using boost::asio::ip::tcp;

// Time-outs in microseconds. The short one is to expire in a test: long enough
// that, on a busy machine, the loop takes the bytes written before it first
// runs. The long one never expires within a test.
constexpr asyncio::Timeout kShortTimeout = 500 * 1000;
constexpr asyncio::Timeout kLongTimeout = 600ull * 1000 * 1000;
using Clock = std::chrono::steady_clock;

// The pool's owner, as a receiver would be: records what arrives, answers
// through the pool, and closes a connection when it ends.
class RecordingClient : public asyncio::StreamPoolClient<ExternalRequestProtocol> {
 public:
  // Copies of what the packet held, so that a test can look at them after the callback has
  // returned and the packet's pointers no longer count.
  struct Request {
    unsigned int id;
    omu::uint32 version;
    omu::uint32 packetId;
    std::string serviceId;
    std::string payload;
    unsigned int address;
    unsigned short port;
  };
  // insideProcessRequest tells whether the end was reported while ProcessRequest was still on the
  // stack, that is, from inside a handler's own call into the pool.
  struct Ended {
    unsigned int id;
    Result result;
    bool insideProcessRequest;
  };
  using Handler = std::function<void(const ExternalRequestPacket&, Connection*, unsigned int)>;

  // Set by the test after the pool is built, since the pool's constructor already needs the
  // client. It has to be set before the loop runs: Reply and OnConnectionError use it unchecked.
  Pool* pool = nullptr;
  Handler onRequest;
  std::vector<Request> requests;
  std::vector<Ended> ended;

  // Records the request before calling the hook. The hook may close the connection or throw, and
  // the request is still counted, with the address and port read while the connection was there.
  void ProcessRequest(const ExternalRequestPacket& packet, Connection* connection, const unsigned int& id) override {
    requests.push_back({id, packet.version, packet.packetId, packet.serviceId.c_str(),
                        std::string(reinterpret_cast<const char*>(packet.data), packet.dataSize),
                        connection->GetAddress(), connection->GetPort()});
    inside_ = true;
    // Clears the flag on the way out even when the hook throws, as one test makes it do. A flag
    // left set would mark later ends as reported from inside a request.
    struct Leave {
      bool& flag;
      ~Leave() { flag = false; }
    } leave{inside_};
    if (onRequest) onRequest(packet, connection, id);
  }

  // Stores the result first and closes second. Tests that expect a connection count of 0 after a
  // failure rely on this close.
  void OnConnectionError(const Result& result, Connection* connection, const unsigned int& id) override {
    ended.push_back({id, result, inside_});
    pool->CloseConnection(connection);
  }

  // Builds the parser in memory that the pool provides, so it is not to be freed with delete. The
  // argument is the largest piece the parser accepts.
  ExternalRequestProtocol* CreateProtocol(void* storage) override {
    return new (storage) ExternalRequestProtocol(ExternalRequestProtocol::kTcpMaxPieceSize);
  }

  // Answers a request with payload (a ping with "PI").
  void Reply(const ExternalRequestPacket& request, unsigned int id, const std::string& payload) {
    // Version and packet id are taken from the request, so the peer can match the answer. The
    // payload is only pointed to until WriteResponse has put the packet into bytes, and bytes
    // lives until Reply returns, so Send must not need the pointer later. The result of Send is
    // ignored: a reply to a connection that has gone is dropped.
    ExternalResponsePacket response;
    response.version = request.version;
    response.packetId = request.packetId;
    response.data = reinterpret_cast<const unsigned char*>(payload.data());
    response.dataSize = static_cast<omu::uint32>(payload.size());
    std::vector<unsigned char> bytes;
    ExternalResponseProtocol::WriteResponse(response, bytes);
    pool->Send(id, bytes.data(), static_cast<unsigned int>(bytes.size()));
  }

 private:
  bool inside_ = false;
};

// Reads one whole response through the response parser.
::testing::AssertionResult ReadResponse(asyncio::IoContext& io, tcp::socket& socket,
                                        ExternalResponsePacket& packet, std::string& payload) {
  // The parser leads: each Parse returns how many bytes it wants next, and 0 once the packet is
  // complete. The first call, with an empty range, asks for the first size. Just that many bytes
  // are read, so a following answer stays in the socket for the next call.
  ExternalResponseProtocol parser;
  std::string piece;
  for (omu::uint32 next = parser.Parse(asyncio::ByteRange{}); next != 0;) {
    const auto error = net_test::Read(io, socket, next, piece);
    if (error) return ::testing::AssertionFailure() << "read failed: " << error.message();
    next = parser.Parse(net_test::Range(piece));
    if (next == 0) payload.assign(reinterpret_cast<const char*>(parser.GetPacket().data), parser.GetPacket().dataSize);
  }
  // The payload was copied out above because the parser and the last piece end with this function;
  // callers should use payload and not packet.data.
  packet = parser.GetPacket();
  return ::testing::AssertionSuccess();
}

// Members are destroyed from the bottom up: the pool goes first, while the client and the loop it
// refers to still exist.
class StreamPoolTest : public ::testing::Test {
 protected:
  void StartPool(asyncio::Timeout timeout = kLongTimeout) {
    // The order is fixed: build the pool, hand it to the client, then let it take connections. The
    // default time-out is the long one, so that a slow machine does not close connections in tests
    // about other things.
    pool_.reset(new Pool(io_, &client_, 0, 0, asyncio::kSystemMaxBacklog, timeout));
    client_.pool = pool_.get();
    pool_->Run();
  }

  tcp::socket Connect(int receiveBufferSize = 0) {
    return net_test::Connect(io_, pool_->GetLocalPort(), receiveBufferSize);
  }

  bool RunUntil(std::function<bool()> done, std::chrono::milliseconds patience = net_test::kPatience) {
    return net_test::RunUntil(io_, std::move(done), patience);
  }

  // Answers every request: pings with "PI", others with "re:" + payload.
  void EchoRequests() {
    client_.onRequest = [this](const ExternalRequestPacket& packet, Connection*, unsigned int id) {
      const std::string payload(reinterpret_cast<const char*>(packet.data), packet.dataSize);
      client_.Reply(packet, id, "re:" + payload);
    };
  }

  test_support::ProcessTraceCapture traces_;
  asyncio::IoContext io_;
  RecordingClient client_;
  std::unique_ptr<Pool> pool_;
};

// The test waits for each ping to be handled before it connects again, which ties the ids to the
// order of connecting. The third connection gets 2 and not the freed 0, so an id kept from a
// closed connection cannot reach a newer one.
TEST_F(StreamPoolTest, NumbersConnectionsFromZeroAndKeepsCounting) {
  StartPool();
  auto first = Connect();
  net_test::Write(first, "PI");
  ASSERT_TRUE(RunUntil([&] { return client_.requests.size() == 1; }));
  auto second = Connect();
  net_test::Write(second, "PI");
  ASSERT_TRUE(RunUntil([&] { return client_.requests.size() == 2; }));

  first.close();
  ASSERT_TRUE(RunUntil([&] { return client_.ended.size() == 1; }));
  EXPECT_EQ(client_.ended[0].id, 0u);
  EXPECT_EQ(client_.ended[0].result.code, Result::kEof);
  EXPECT_EQ(client_.ended[0].result.text, "EOF");

  auto third = Connect();
  net_test::Write(third, "PI");
  ASSERT_TRUE(RunUntil([&] { return client_.requests.size() == 3; }));
  EXPECT_EQ(client_.requests[0].id, 0u);
  EXPECT_EQ(client_.requests[1].id, 1u);
  EXPECT_EQ(client_.requests[2].id, 2u);
  // The loopback address as a number in host byte order, with the first octet, 0x7f = 127, in the
  // top byte.
  EXPECT_EQ(client_.requests[2].address, 0x7f000001u);
  EXPECT_EQ(client_.requests[2].port, third.local_endpoint().port());
  // Three were accepted and one has ended, which leaves the second and the third.
  EXPECT_EQ(pool_->GetConnectionCount(), 2u);
}

TEST_F(StreamPoolTest, AnswersPipelinedRequestsInOrder) {
  StartPool();
  EchoRequests();
  auto socket = Connect();
  // One write carries three requests, so the pool has to go on parsing what it has already read
  // instead of waiting for the socket again. The checks below show how each magic maps to a
  // version: ZU is Plain, PI is Ping and ZV is Encrypted.
  net_test::Write(socket, net_test::Request("ZU", 1, "svc", "one") + "PI" + net_test::Request("ZV", 2, "s", "two"));

  ExternalResponsePacket response;
  std::string payload;
  ASSERT_TRUE(ReadResponse(io_, socket, response, payload));
  EXPECT_EQ(response.version, ExternalRequestPacket::Plain);
  EXPECT_EQ(response.packetId, 1u);
  EXPECT_EQ(payload, "re:one");
  ASSERT_TRUE(ReadResponse(io_, socket, response, payload));
  EXPECT_EQ(response.version, ExternalRequestPacket::Ping);
  ASSERT_TRUE(ReadResponse(io_, socket, response, payload));
  EXPECT_EQ(response.version, ExternalRequestPacket::Encrypted);
  EXPECT_EQ(response.packetId, 2u);
  EXPECT_EQ(payload, "re:two");

  ASSERT_EQ(client_.requests.size(), 3u);
  EXPECT_EQ(client_.requests[0].serviceId, "svc");
  EXPECT_EQ(client_.requests[1].version, ExternalRequestPacket::Ping);
  EXPECT_EQ(client_.requests[2].serviceId, "s");
  EXPECT_TRUE(client_.ended.empty());
}

TEST_F(StreamPoolTest, AnswersPipelinedRequestsOfMixedSizesInOrder) {
  StartPool();
  EchoRequests();
  auto socket = Connect();
  // Pieces smaller and larger than one read, up to the largest allowed payload,
  // so that reads bring several requests and requests span several reads.
  const std::vector<std::size_t> sizes = {1, 700, 5000, 1, 70000, 64, ExternalRequestProtocol::kTcpMaxPieceSize, 3};
  std::string requests;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The fill letter changes with the index ('a', 'b', 'c' and so on), so an answer with another
    // request's payload is noticed even where two sizes are equal.
    requests += net_test::Request("ZU", static_cast<omu::uint32>(i), "svc", std::string(sizes[i], 'a' + i)) + "PI";
  }
  // The server runs on this thread. A blocking write of this much could fill the socket buffers
  // and wait for a reader that has no turn, so the loop is run between the parts.
  ASSERT_FALSE(net_test::WriteServing(io_, socket, requests));

  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ExternalResponsePacket response;
    std::string payload;
    ASSERT_TRUE(ReadResponse(io_, socket, response, payload)) << i;
    EXPECT_EQ(response.packetId, i);
    EXPECT_EQ(payload, "re:" + std::string(sizes[i], 'a' + i)) << i;
    ASSERT_TRUE(ReadResponse(io_, socket, response, payload)) << i;
    EXPECT_EQ(response.version, ExternalRequestPacket::Ping) << i;
  }
  EXPECT_EQ(client_.requests.size(), 2 * sizes.size());
  EXPECT_TRUE(client_.ended.empty());
}

TEST_F(StreamPoolTest, RequestArrivingByteByByteIsParsedWhole) {
  StartPool();
  EchoRequests();
  auto socket = Connect();
  // Turns off the joining of small writes, so that the bytes travel one by one; running the loop
  // after each lets the server read before the next is sent.
  socket.set_option(tcp::no_delay(true));
  for (const char byte : net_test::Request("ZV", 7, "svc", "payload") + "PI") {
    net_test::Write(socket, std::string(1, byte));
    net_test::RunReady(io_);
  }

  ExternalResponsePacket response;
  std::string payload;
  ASSERT_TRUE(ReadResponse(io_, socket, response, payload));
  EXPECT_EQ(response.version, ExternalRequestPacket::Encrypted);
  EXPECT_EQ(response.packetId, 7u);
  EXPECT_EQ(payload, "re:payload");
  ASSERT_TRUE(ReadResponse(io_, socket, response, payload));
  EXPECT_EQ(response.version, ExternalRequestPacket::Ping);
  ASSERT_EQ(client_.requests.size(), 2u);
  EXPECT_EQ(client_.requests[0].serviceId, "svc");
}

TEST_F(StreamPoolTest, PipelinedRequestsArrivingInPiecesWhileRequestsAreHandledAreAllAnswered) {
  StartPool();
  auto socket = Connect();
  socket.set_option(tcp::no_delay(true));
  std::string stream;
  for (omu::uint32 i = 0; i < 6; ++i) stream += net_test::Request("ZU", i, "svc", std::string(1 + i * 300, 'p')) + "PI";
  // The first piece holds one whole request and the start of the next; each
  // request handled sends the next piece, so bytes arrive while the server is
  // inside its handling of the bytes before them.
  const std::size_t first = net_test::Request("ZU", 0, "svc", "p").size() + 5;
  const std::size_t pieceSize = 800;
  std::size_t sent = first;
  // The next piece is written before the reply, while the current request is still open. Once the
  // whole stream has been sent, the hook only replies.
  client_.onRequest = [&](const ExternalRequestPacket& packet, Connection*, unsigned int id) {
    if (sent < stream.size()) {
      const std::size_t size = std::min(pieceSize, stream.size() - sent);
      net_test::Write(socket, stream.substr(sent, size));
      sent += size;
    }
    client_.Reply(packet, id, "ok");
  };
  net_test::Write(socket, stream.substr(0, first));

  for (omu::uint32 i = 0; i < 6; ++i) {
    ExternalResponsePacket response;
    std::string payload;
    ASSERT_TRUE(ReadResponse(io_, socket, response, payload)) << i;
    EXPECT_EQ(response.packetId, i);
    ASSERT_TRUE(ReadResponse(io_, socket, response, payload)) << i;
    EXPECT_EQ(response.version, ExternalRequestPacket::Ping) << i;
  }
  EXPECT_EQ(sent, stream.size());
  EXPECT_TRUE(client_.ended.empty());
}

// The bad piece "AB" arrives together with three good requests. Their answers have to reach the
// peer before the reset, so the failure must not throw away output that is already queued.
TEST_F(StreamPoolTest, MalformedPieceBehindGoodRequestsAnswersThemThenResets) {
  StartPool();
  EchoRequests();
  auto socket = Connect();
  net_test::Write(socket,
                  net_test::Request("ZU", 1, "s", "one") + "PI" + net_test::Request("ZU", 3, "s", "three") + "AB");

  ExternalResponsePacket response;
  std::string payload;
  ASSERT_TRUE(ReadResponse(io_, socket, response, payload));
  EXPECT_EQ(payload, "re:one");
  ASSERT_TRUE(ReadResponse(io_, socket, response, payload));
  EXPECT_EQ(response.version, ExternalRequestPacket::Ping);
  ASSERT_TRUE(ReadResponse(io_, socket, response, payload));
  EXPECT_EQ(payload, "re:three");
  EXPECT_EQ(net_test::ReadToEnd(io_, socket), boost::asio::error::connection_reset);
  ASSERT_EQ(client_.ended.size(), 1u);
  EXPECT_EQ(client_.ended[0].result.code, Result::kProtocolError);
  EXPECT_EQ(client_.requests.size(), 3u);
}

// 40 answers of 100 KiB are about 3.9 MiB, well below the 16 MiB output limit, so the connection
// has to survive even if they all queue up. The requests are short enough to be written in one go
// before anything is read.
TEST_F(StreamPoolTest, PipelinedRequestsWithLargeAnswersAreAllAnsweredInOrder) {
  StartPool();
  const std::string bigReply(100 * 1024, 'r');
  client_.onRequest = [&](const ExternalRequestPacket& packet, Connection*, unsigned int id) {
    client_.Reply(packet, id, bigReply);
  };
  auto socket = Connect();
  constexpr omu::uint32 kCount = 40;
  std::string requests;
  for (omu::uint32 i = 0; i < kCount; ++i) requests += net_test::Request("ZU", i, "s", "x");
  net_test::Write(socket, requests);

  for (omu::uint32 i = 0; i < kCount; ++i) {
    ExternalResponsePacket response;
    std::string payload;
    ASSERT_TRUE(ReadResponse(io_, socket, response, payload)) << i;
    EXPECT_EQ(response.packetId, i);
    EXPECT_EQ(payload.size(), bigReply.size());
  }
  EXPECT_TRUE(client_.ended.empty());
}

TEST_F(StreamPoolTest, PacketsArrivingWithinTheTimeoutKeepTheConnectionPastIt) {
  constexpr asyncio::Timeout kTimeout = 1000 * 1000;
  const auto timeout = std::chrono::microseconds(kTimeout);
  StartPool(kTimeout);
  EchoRequests();
  // Pings a tenth of the time-out apart until twice the time-out has passed.
  // The pool's timer runs from the accept and from each packet handled; the
  // test bounds each interval from outside, from before one ping's write (or
  // the connect) to after the next ping's write. Only an interval that a busy
  // machine stretched past the time-out may end the connection.
  Clock::time_point previous = Clock::now();
  auto socket = Connect();
  const Clock::time_point start = previous;
  Clock::duration longest{};
  int answered = 0;
  // With a time-out of 1 s, pings go out about 100 ms apart for 2 s. A timer that ran from the
  // accept alone would close the connection halfway.
  while (Clock::now() - start < 2 * timeout) {
    const Clock::time_point beforeWrite = Clock::now();
    const boost::system::error_code error = net_test::WriteServing(io_, socket, "PI");
    // Measured from before the previous write to after this one, so it covers at least the pool's
    // own interval between the two pings.
    longest = std::max(longest, Clock::now() - previous);
    previous = beforeWrite;
    ExternalResponsePacket response;
    std::string payload;
    // Leaving here is not yet a failure; the check after the loop decides, by the longest interval
    // seen.
    if (error || !ReadResponse(io_, socket, response, payload)) break;
    ++answered;
    // The condition never holds, so this serves as a pause of 100 ms during which the loop keeps
    // running.
    net_test::RunUntil(io_, [] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(timeout / 10));
  }
  if (longest < timeout) {
    EXPECT_TRUE(client_.ended.empty()) << "after " << answered << " answers";
    EXPECT_EQ(pool_->GetConnectionCount(), 1u);
  }
}

// The bytes sent before the peer falls silent, and the parser state that the trace has to show
// when the time-out strikes.
struct StalledCase {
  const char* name;
  std::string sent;
  const char* status;
};

class StreamPoolTimeout : public StreamPoolTest, public ::testing::WithParamInterface<StalledCase> {};

// The timer counts complete packets and not bytes: a peer that stops partway through a packet is
// closed just like one that sends nothing. The trace keeps the parser's state, which tells a
// maintainer where the peer stopped.
TEST_P(StreamPoolTimeout, ResetsAConnectionWithoutACompletePacket) {
  StartPool(kShortTimeout);
  auto socket = Connect();
  if (!GetParam().sent.empty()) net_test::Write(socket, GetParam().sent);

  EXPECT_EQ(net_test::ReadToEnd(io_, socket), boost::asio::error::connection_reset);
  ASSERT_EQ(client_.ended.size(), 1u);
  EXPECT_EQ(client_.ended[0].result.code, Result::kTimeout);
  EXPECT_EQ(client_.ended[0].result.text, "Timeout");
  EXPECT_TRUE(traces_.Has(500, std::string("Current status of request: ") + GetParam().status));
  EXPECT_EQ(pool_->GetConnectionCount(), 0u);
}

// The data size in each status is what the parser waits for next: 2 bytes of magic; then 5, the
// packet id and the length of the service id; then 7, the 3 bytes announced for the service id
// plus 4 for the payload size. In the last case the ping is complete, so the parser has started
// over and stands where AfterMagic does.
INSTANTIATE_TEST_SUITE_P(
    Stalls, StreamPoolTimeout,
    ::testing::Values(StalledCase{"Idle", "", " service id= data size=2"},
                      StalledCase{"AfterMagic", "ZU", "version=0 packet id=0 service id= data size=5"},
                      StalledCase{"AfterPacketId", "ZU" + net_test::Be32(5) + net_test::Byte(3),
                                  " packet id=5 service id= data size=7"},
                      StalledCase{"AfterOnePacket", "PIZU", "version=0 packet id=0 service id= data size=5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamPoolTest, PacketCompletedAsTheTimerExpiresKeepsTheConnection) {
  constexpr asyncio::Timeout kTimeout = 400 * 1000;
  StartPool(kTimeout);
  EchoRequests();
  auto socket = Connect();
  // The accept has to be handled before the sleep, because the packet timer starts with it.
  // Without this wait the timer would not yet be running while the thread sleeps.
  ASSERT_TRUE(RunUntil([&] { return pool_->GetConnectionCount() == 1; }));
  net_test::Write(socket, "PI");
  // Let the packet timer expire while the ping waits: both completions are then
  // ready together, the ping's first.
  std::this_thread::sleep_for(std::chrono::microseconds(3 * kTimeout));

  const Clock::time_point loopRuns = Clock::now();
  ExternalResponsePacket response;
  std::string payload;
  ASSERT_TRUE(ReadResponse(io_, socket, response, payload));
  // Shows that the connection outlived the expired timer: had it been closed, this write or the
  // read after it would fail.
  const boost::system::error_code error = net_test::WriteServing(io_, socket, "PI");
  // The timer runs again from the first ping's handling, which began after
  // loopRuns: only a busy machine that delayed the second ping past the
  // time-out may have the connection end.
  if (Clock::now() - loopRuns >= std::chrono::microseconds(kTimeout)) return;
  ASSERT_FALSE(error) << "closed right after a complete packet";
  ASSERT_TRUE(ReadResponse(io_, socket, response, payload)) << "closed right after a complete packet";
  EXPECT_EQ(client_.requests.size(), 2u);
}

// The bytes that break the protocol and the start of the error text they have to produce.
struct MalformedCase {
  const char* name;
  std::string sent;
  const char* text;
};

class StreamPoolMalformed : public StreamPoolTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(StreamPoolMalformed, ResetsTheConnection) {
  StartPool();
  auto socket = Connect();
  net_test::Write(socket, GetParam().sent);

  EXPECT_EQ(net_test::ReadToEnd(io_, socket), boost::asio::error::connection_reset);
  ASSERT_EQ(client_.ended.size(), 1u);
  EXPECT_EQ(client_.ended[0].result.code, Result::kProtocolError);
  // rfind with position 0 tests for a prefix. The line number that follows in the text is left
  // open, so edits to the parser do not break the test.
  EXPECT_EQ(client_.ended[0].result.text.rfind(std::string(GetParam().text) + " at request_protocol.cpp:", 0), 0u)
      << client_.ended[0].result.text;
  EXPECT_TRUE(client_.requests.empty());
}

// TooBig announces 0x100001 = 1048577 bytes, one more than 1 MiB, and sends none of them. The
// announced size alone must cause the refusal, before a buffer is filled for it.
INSTANTIATE_TEST_SUITE_P(
    Pieces, StreamPoolMalformed,
    ::testing::Values(MalformedCase{"UnknownMagic", "AB", "Protocol version mismatched."},
                      MalformedCase{"ZeroServiceId", "ZU" + net_test::Be32(1) + net_test::Byte(0),
                                    "Error: Zero length service id is forbad."},
                      MalformedCase{"TooBig", "ZU" + net_test::Be32(1) + net_test::Byte(1) + "a" + net_test::Be32(0x100001),
                                    "too big size"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamPoolTest, ReplyForAClosedConnectionIsDropped) {
  StartPool();
  {
    // The braces end the socket's life: its destructor closes the peer's end, and the pool then
    // reports the end of connection 0.
    auto socket = Connect();
    net_test::Write(socket, "PI");
    ASSERT_TRUE(RunUntil([&] { return client_.requests.size() == 1; }));
  }
  ASSERT_TRUE(RunUntil([&] { return client_.ended.size() == 1; }));
  const unsigned char reply[] = {'P', 'I'};
  // An unknown id is an ordinary case, since a reply may be ready after its peer has left. Send
  // answers false and leaves a trace.
  EXPECT_FALSE(pool_->Send(0, reply, sizeof reply));
  EXPECT_TRUE(traces_.Has(500, "StreamPoolBase: Connection 0 is not exist"));
}

TEST_F(StreamPoolTest, PeerThatDoesNotReadIsResetOncePendingOutputPassesTheBound) {
  StartPool();
  // One request whose answers alone pass the bound: the pause of reading
  // cannot help, the reset is the last resort.
  const std::string bigReply(1024 * 1024, 'r');
  client_.onRequest = [&](const ExternalRequestPacket& packet, Connection*, unsigned int id) {
    // 20 replies of 1 MiB pass the limit of 16777216 bytes = 16 MiB within a single call of the
    // hook. The later replies go to a connection that has already failed, and this must do no
    // harm.
    for (int i = 0; i < 20; ++i) client_.Reply(packet, id, bigReply);
  };
  auto socket = Connect(4096);
  net_test::Write(socket, net_test::Request("ZU", 1, "s", "x"));

  ASSERT_TRUE(RunUntil([&] { return !client_.ended.empty(); }));
  EXPECT_EQ(client_.ended[0].result.code, Result::kNetworkError);
  EXPECT_EQ(client_.ended[0].result.text, "Out of send buffer memory");
  // The failure arises in Send, under ProcessRequest. Reporting it there would close the
  // connection while the code that is handling its request is still running, so the report has to
  // come later from the loop.
  EXPECT_FALSE(client_.ended[0].insideProcessRequest) << "closed from inside the callback that queued the write";
  EXPECT_EQ(pool_->GetConnectionCount(), 0u);
  EXPECT_TRUE(traces_.Has(500, "would pass the limit of 16777216 bytes"));
}

TEST_F(StreamPoolTest, PeerThatDoesNotReadIsNoLongerReadUntilItsAnswersDrain) {
  StartPool();
  const std::string bigReply(1024 * 1024, 'r');
  client_.onRequest = [&](const ExternalRequestPacket& packet, Connection*, unsigned int id) {
    client_.Reply(packet, id, bigReply);
  };
  auto socket = Connect(4096);
  // 40 MiB of answers: without the pause the 16 MiB bound would reset it.
  constexpr omu::uint32 kCount = 40;
  std::string requests;
  for (omu::uint32 i = 0; i < kCount; ++i) requests += net_test::Request("ZU", i, "s", "x");
  net_test::Write(socket, requests);

  // The first answers fill the peer's buffers; then the pool stops handling
  // requests until they drain, and the loop has nothing left to do.
  ASSERT_TRUE(RunUntil([&] { return client_.requests.size() >= 2; }));
  // An idle loop means that the pool really has paused and is not just slow. Waiting for two
  // requests first rules out a loop that is idle because nothing has arrived yet.
  ASSERT_TRUE(net_test::RunUntilIdle(io_));
  EXPECT_TRUE(client_.ended.empty());
  // The answer over the high-water mark, plus what the kernel buffers took.
  EXPECT_LT(client_.requests.size(), 12u);

  // Reading drains the queued output, which lets the pool take up the remaining requests. All 40
  // answers then arrive in order, so the pause lost none of the requests read before it.
  for (omu::uint32 i = 0; i < kCount; ++i) {
    ExternalResponsePacket response;
    std::string payload;
    ASSERT_TRUE(ReadResponse(io_, socket, response, payload)) << i;
    EXPECT_EQ(response.packetId, i);
  }
  EXPECT_EQ(client_.requests.size(), kCount);
  EXPECT_TRUE(client_.ended.empty());
}

// Sets the process-wide budget for one test and restores it.
class BudgetLimit {
 public:
  // The budget is shared by the whole process. Restoring it in the destructor also covers an
  // ASSERT that leaves the test early, which would otherwise pass the small limit on to later
  // tests.
  explicit BudgetLimit(std::size_t bytes) : saved_(asyncio::BufferBudget::Instance().GetLimit()) {
    asyncio::BufferBudget::Instance().SetLimit(bytes);
  }
  ~BudgetLimit() { asyncio::BufferBudget::Instance().SetLimit(saved_); }

 private:
  std::size_t saved_;
};

TEST_F(StreamPoolTest, StalledLargeRequestsStayWithinTheBudgetAndPingsAreStillServed) {
  asyncio::BufferBudget& budget = asyncio::BufferBudget::Instance();
  // Other users in the process may already hold some of the budget, so limits and checks are set
  // relative to this value.
  const std::size_t baseline = budget.GetUsed();
  constexpr std::size_t kLimit = 3 * 1024 * 1024;
  BudgetLimit limit(baseline + kLimit);
  StartPool();
  EchoRequests();
  // Each announces 1 MiB and offers all but its last byte.
  const std::string payload(1024 * 1024, 'p');
  const std::string request = net_test::Request("ZU", 7, "s", payload);
  // A view into request, which has to live as long as the writes do. The missing last byte keeps
  // every one of these requests incomplete.
  const std::string_view part(request.data(), request.size() - 1);
  // Eight connections offer about 8 MiB in total against a budget of 3 MiB, so reading has to stop
  // for some of them.
  std::vector<tcp::socket> stalled;
  std::vector<std::size_t> written(8, 0);
  for (std::size_t i = 0; i < written.size(); ++i) stalled.push_back(Connect());
  // Offers the parts until the budget has stopped the reading: it was
  // reached, no connection takes more, and the loop has nothing to do.
  ASSERT_TRUE(RunUntil([&] {
    bool took = false;
    for (std::size_t i = 0; i < stalled.size(); ++i) {
      boost::system::error_code error;
      // The sockets are non-blocking: a full one returns 0 bytes with would_block, which here just
      // means that it took nothing this time.
      const std::size_t n =
          stalled[i].write_some(boost::asio::buffer(part.data() + written[i], part.size() - written[i]), error);
      written[i] += n;
      took = took || n > 0;
    }
    // Ends the wait only when a whole round moved no byte and the trace shows that the budget was
    // reached; the poll then confirms that no handler is left to run.
    if (took || !traces_.Has(300, "Buffer budget of")) return false;
    if (io_.stopped()) io_.restart();
    return io_.poll() == 0;
  }));
  // Passed by at most one read per connection.
  EXPECT_LE(budget.GetUsed(), baseline + kLimit + 9 * 64 * 1024);

  // A ping needs little memory, so it has to be served although the large requests have used up
  // the budget.
  auto bystander = Connect();
  net_test::Write(bystander, "PI");
  ExternalResponsePacket response;
  std::string answer;
  ASSERT_TRUE(ReadResponse(io_, bystander, response, answer));
  EXPECT_EQ(response.version, ExternalRequestPacket::Ping);

  // Once the others leave, every stalled request that completes is answered.
  for (std::size_t i = 1; i < stalled.size(); ++i) stalled[i].close();
  // Sends what is still missing: the part not yet taken plus the byte held back. The closed
  // connections give back their share, so this one can now be read to its end.
  ASSERT_FALSE(net_test::WriteServing(io_, stalled[0], request.substr(written[0])));
  ASSERT_TRUE(ReadResponse(io_, stalled[0], response, answer));
  EXPECT_EQ(answer, "re:" + payload);
}

// Written without the fixture, because the test has to destroy the loop and the pool in the
// middle, while a share of the budget lives on.
TEST(StreamPoolBudgetTest, AConnectionWaitingForTheBudgetMayGoWithItsLoop) {
  asyncio::BufferBudget& budget = asyncio::BufferBudget::Instance();
  BudgetLimit limit(budget.GetUsed() + 1);
  // Declared outside the block so that it outlives the loop, and after limit so that it is
  // released before the old limit comes back.
  asyncio::BufferBudget::Share held;
  {
    test_support::ProcessTraceCapture traces;
    asyncio::IoContext io;
    RecordingClient client;
    Pool pool(io, &client, 0, 0);
    client.pool = &pool;
    pool.Run();
    // The limit leaves 1 byte free and this takes 2 MiB, so the 512 KiB request below finds no
    // room.
    held.Set(2 * 1024 * 1024);
    auto socket = net_test::Connect(io, pool.GetLocalPort());
    // A large piece asks for more than the budget has: the connection waits.
    net_test::Write(socket, net_test::Request("ZU", 1, "s", std::string(512 * 1024, 'x')));
    EXPECT_TRUE(net_test::RunUntil(io, [&] { return traces.Has(300, "Buffer budget of"); }));
  }
  // Freeing the budget now must not reach the loop that is gone.
  held.Set(0);
  // The check is that the release above returns: a waiting entry left behind by the connection
  // would be called on a destroyed loop.
  SUCCEED();
}

TEST_F(StreamPoolTest, BuffersGiveBackTheirMemoryAfterALargeExchange) {
  asyncio::BufferBudget& budget = asyncio::BufferBudget::Instance();
  const std::size_t baseline = budget.GetUsed();
  StartPool();
  EchoRequests();
  auto socket = Connect();
  const std::string payload(1000 * 1000, 'b');
  ASSERT_FALSE(net_test::WriteServing(io_, socket, net_test::Request("ZU", 1, "s", payload)));
  ExternalResponsePacket response;
  std::string answer;
  ASSERT_TRUE(ReadResponse(io_, socket, response, answer));
  // The answer is the payload with the 3 characters of "re:" in front: 1000003 bytes.
  EXPECT_EQ(answer.size(), payload.size() + 3);
  // A small exchange after the large one; the memory has to be down again while the connection is
  // still open and in use.
  net_test::Write(socket, "PI");
  ASSERT_TRUE(ReadResponse(io_, socket, response, answer));
  // A read-ahead buffer and small write buffers remain.
  EXPECT_TRUE(RunUntil([&] { return budget.GetUsed() <= baseline + 3 * asyncio::BufferBudget::kSmallHolding; }))
      << budget.GetUsed() - baseline;
}

// The hook closes the connection that is being handled. Two pings arrive in one write, and the
// second must not be handled any more, so the pool has to notice the close before it goes on with
// the bytes it holds.
TEST_F(StreamPoolTest, ClientMayCloseTheConnectionWhileProcessingARequest) {
  StartPool();
  client_.onRequest = [&](const ExternalRequestPacket&, Connection* connection, unsigned int) {
    pool_->CloseConnection(connection);
  };
  auto socket = Connect();
  net_test::Write(socket, "PIPI");
  EXPECT_EQ(net_test::ReadToEnd(io_, socket), boost::asio::error::connection_reset);
  EXPECT_EQ(client_.requests.size(), 1u);
  EXPECT_EQ(pool_->GetConnectionCount(), 0u);
}

// The exception passes through the pool and out of the call that runs the loop. The pool does not
// turn it into an error of the connection; that ends later, when the packet timer expires.
TEST_F(StreamPoolTest, ExceptionFromProcessRequestReachesTheLoopAndTheTimerStillCloses) {
  StartPool(kShortTimeout);
  client_.onRequest = [](const ExternalRequestPacket&, Connection*, unsigned int) {
    throw std::runtime_error("host failed");
  };
  auto socket = Connect();
  net_test::Write(socket, "PI");
  bool thrown = false;
  const auto deadline = std::chrono::steady_clock::now() + net_test::kPatience;
  // The exception also ends RunUntil, so the loop is entered again after each catch, until both
  // the exception and the time-out have been seen. The deadline keeps a missing one of the two
  // from hanging the test.
  while (!(thrown && !client_.ended.empty()) && std::chrono::steady_clock::now() < deadline) {
    try {
      net_test::RunUntil(io_, [&] { return !client_.ended.empty(); });
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "host failed");
      thrown = true;
    }
  }
  EXPECT_TRUE(thrown);
  ASSERT_EQ(client_.ended.size(), 1u);
  EXPECT_EQ(client_.ended[0].result.text, "Timeout");
}

TEST_F(StreamPoolTest, ConnectionsAreNotTakenBeforeRun) {
  // Built without StartPool, because Run must not be called. The constructor already listens, so
  // the client's connect succeeds, but the pool makes no connection of it.
  pool_.reset(new Pool(io_, &client_, 0, 0));
  client_.pool = pool_.get();
  auto socket = Connect();
  EXPECT_EQ(net_test::ReadToEnd(io_, socket), boost::asio::error::eof)
      << "the accepted socket is closed when the next accept replaces it";
  EXPECT_TRUE(client_.requests.empty());
}

TEST_F(StreamPoolTest, StopAcceptRefusesNewConnections) {
  StartPool();
  // Read before StopAccept, while the acceptor is still there to tell its port.
  const unsigned short port = pool_->GetLocalPort();
  pool_->StopAccept();
  // Lets the cancelled accept finish before the new attempt.
  net_test::RunReady(io_);
  boost::system::error_code error;
  // A bare socket instead of the Connect helper, which would throw on the refusal that is expected
  // here.
  tcp::socket socket(io_);
  socket.connect(net_test::Loopback(port), error);
  EXPECT_EQ(error, boost::asio::error::connection_refused);
}

// The ping makes sure that the pool has taken the connection before it is deleted. The peer sees a
// reset, where deleting a single idle BufferedStream gives it an orderly end.
TEST_F(StreamPoolTest, DeletingThePoolResetsItsConnections) {
  StartPool();
  auto socket = Connect();
  net_test::Write(socket, "PI");
  ASSERT_TRUE(RunUntil([&] { return client_.requests.size() == 1; }));
  pool_.reset();
  EXPECT_EQ(net_test::ReadToEnd(io_, socket), boost::asio::error::connection_reset);
}

}  // namespace
