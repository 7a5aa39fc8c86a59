/*
 * Runs a BufferedStream against a plain client socket on the loopback and checks what its client
 * is told, what the peer sees and when. The fixture owns one loop and a harness that is the client
 * of both the acceptor and the stream: a connection makes CanAccept build the stream, and later
 * results pile up in the harness. The test thread also runs the loop, so no callback comes until a
 * helper such as RunUntil turns it. Tests use that to check the state between a call and its
 * completion.
 */
#include "asyncio/buffered_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asyncio/acceptor.h"
#include "asyncio/exception.h"
#include "asyncio/io_context.h"
#include "net/asyncio/loopback.h"
#include "support/process_trace_capture.h"

namespace {

using asyncio::Result;
using boost::asio::ip::tcp;

// Accepts one connection into a BufferedStream and records its results.
class StreamHarness : public asyncio::AcceptorClient, public asyncio::BufferedStreamClient {
 public:
  // Tests connect to the port that the acceptor reports through Port(), so they do not depend on a
  // fixed number being free.
  explicit StreamHarness(asyncio::IoContext& io) : acceptor_(io, this, 0, 0, 0) {}

  // Builds the stream from the connection the acceptor holds. A further connection replaces the
  // stream and deletes the one before it.
  void CanAccept(asyncio::Acceptor& acceptor) override { stream.reset(new asyncio::BufferedStream(acceptor, this)); }
  void RecvDone(const Result& result) override {
    // Recorded before the hook runs, so a hook that looks at received.size() counts the current
    // result too: it sees 1 at the first completion.
    received.push_back(result);
    if (onRecv) onRecv();
  }
  void SendDone(const Result& result) override { sent.push_back(result); }
  void ReadsResumed() override { ++resumed; }

  unsigned short Port() const { return acceptor_.GetLocalPort(); }

  std::unique_ptr<asyncio::BufferedStream> stream;
  std::vector<Result> received;
  std::vector<Result> sent;
  int resumed = 0;
  // Runs inside RecvDone, after the result is recorded.
  std::function<void()> onRecv;

 private:
  // Declared last, so it is built after the fields its callbacks fill and destroyed before them.
  asyncio::Acceptor acceptor_;
};

class BufferedStreamTest : public ::testing::Test {
 protected:
  // Connects a client and turns the loop until CanAccept has built the stream; the kernel finishes
  // the connect before the loop has run, hence the wait. A stream left from an earlier connection
  // would end the wait at once. The caller must keep the returned socket, because destroying it
  // closes the peer's end.
  tcp::socket Accepted() {
    auto socket = net_test::Connect(io_, harness_.Port());
    // EXPECT and not ASSERT: gtest's fatal checks return from the function without a value, which
    // needs a void function.
    EXPECT_TRUE(net_test::RunUntil(io_, [&] { return harness_.stream != nullptr; }));
    return socket;
  }

  // The order of these members matters: io_ has to exist before harness_ and outlive it, and
  // traces_ comes first to cover the life of both.
  test_support::ProcessTraceCapture traces_;
  asyncio::IoContext io_;
  StreamHarness harness_{io_};
};

// Four bytes come in two writes and three are asked for, so the read has to join "ab" with the "c"
// of the second write and leave "d" behind.
TEST_F(BufferedStreamTest, ReadsExactlyTheSizeAsked) {
  auto socket = Accepted();
  char buffer[4] = {};
  harness_.stream->AsyncRecv(buffer, 3, asyncio::kNoTimeout);
  net_test::Write(socket, "ab");
  net_test::Write(socket, "cd");
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return !harness_.received.empty(); }));
  EXPECT_TRUE(harness_.received[0].IsOK());
  EXPECT_EQ(std::string(buffer, 3), "abc");
  // The second read is asked for while the first is still outstanding; a stream takes one read at
  // a time and throws.
  EXPECT_THROW(
      {
        harness_.stream->AsyncRecv(buffer, 1, asyncio::kNoTimeout);
        harness_.stream->AsyncRecv(buffer, 1, asyncio::kNoTimeout);
      },
      asyncio::Exception);
}

// Six bytes against sizes 4, 16 and 0: the reads give 4, then the 2 that are left, then none. A
// read of size 0 still completes with success, and like the others it does so from the loop.
TEST_F(BufferedStreamTest, ReadSomeTakesWhatHasArrivedUpToTheSize) {
  auto socket = Accepted();
  net_test::Write(socket, "abcdef");
  char buffer[16] = {};
  harness_.stream->AsyncRecvSome(buffer, 4, asyncio::kNoTimeout);
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.received.size() == 1; }));
  EXPECT_TRUE(harness_.received[0].IsOK());
  ASSERT_EQ(harness_.stream->GetReceivedSize(), 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");

  harness_.stream->AsyncRecvSome(buffer, sizeof buffer, asyncio::kNoTimeout);
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.received.size() == 2; }));
  ASSERT_EQ(harness_.stream->GetReceivedSize(), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ef");

  harness_.stream->AsyncRecvSome(buffer, 0, asyncio::kNoTimeout);
  EXPECT_EQ(harness_.received.size(), 2u) << "a read completes from the loop, never inside the call";
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.received.size() == 3; }));
  EXPECT_TRUE(harness_.received[2].IsOK());
  EXPECT_EQ(harness_.stream->GetReceivedSize(), 0u);
}

TEST_F(BufferedStreamTest, HeldWritesLeaveTogetherOnRelease) {
  auto socket = Accepted();
  harness_.stream->HoldWrites();
  harness_.stream->AsyncSend("abc", 3, asyncio::kNoTimeout);
  harness_.stream->AsyncSend("def", 3, asyncio::kNoTimeout);
  net_test::RunReady(io_);
  char byte;
  boost::system::error_code error;
  // Connect left the socket non-blocking, so an empty socket answers would_block at once instead
  // of hanging the test.
  socket.read_some(boost::asio::buffer(&byte, 1), error);
  EXPECT_EQ(error, boost::asio::error::would_block) << "nothing leaves while writes are held";
  EXPECT_EQ(harness_.stream->GetUnwrittenSize(), 6u);

  harness_.stream->ReleaseWrites();
  std::string got;
  // The helper returns an error_code, which is false when there was no error; ASSERT_FALSE
  // therefore means that all 6 bytes came.
  ASSERT_FALSE(net_test::Read(io_, socket, 6, got));
  EXPECT_EQ(got, "abcdef");
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return !harness_.sent.empty(); }));
  // Another turn of the loop, so that a second report, if there were one, would show up before the
  // count is checked.
  net_test::RunReady(io_);
  EXPECT_EQ(harness_.sent.size(), 1u) << "one write for both sends";
}

// The peer sends 2 of the 4 bytes wanted and then closes in the ordinary way. The partial piece is
// not reported as a success.
TEST_F(BufferedStreamTest, PeerClosingInsideAPieceReportsEof) {
  auto socket = Accepted();
  char buffer[4];
  harness_.stream->AsyncRecv(buffer, sizeof buffer, asyncio::kNoTimeout);
  net_test::Write(socket, "ab");
  socket.close();
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return !harness_.received.empty(); }));
  EXPECT_EQ(harness_.received[0].code, Result::kEof);
  EXPECT_EQ(harness_.received[0].text, "EOF");
  EXPECT_EQ(harness_.stream->GetStream().NativeHandle(), -1) << "the stream closes itself after a failure";
}

TEST_F(BufferedStreamTest, PeerResetReportsEof) {
  auto socket = Accepted();
  char buffer[4];
  harness_.stream->AsyncRecv(buffer, sizeof buffer, asyncio::kNoTimeout);
  // A linger time of zero makes close() send a reset instead of an orderly end. The client is told
  // kEof in both cases.
  socket.set_option(boost::asio::socket_base::linger(true, 0));
  socket.close();
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return !harness_.received.empty(); }));
  EXPECT_EQ(harness_.received[0].code, Result::kEof);
}

// The first send starts a write of 3 bytes; the two after it find that write in flight and are
// joined into one of 6. That makes 9 bytes in order but two calls of SendDone.
TEST_F(BufferedStreamTest, SendsQueuedWhileAWriteIsInFlightLeaveInOrderInOneWrite) {
  auto socket = Accepted();
  harness_.stream->AsyncSend("abc", 3, asyncio::kNoTimeout);
  harness_.stream->AsyncSend("def", 3, asyncio::kNoTimeout);
  harness_.stream->AsyncSend("ghi", 3, asyncio::kNoTimeout);
  std::string got;
  ASSERT_FALSE(net_test::Read(io_, socket, 9, got));
  EXPECT_EQ(got, "abcdefghi");
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.sent.size() == 2; }));
  net_test::RunReady(io_);
  EXPECT_EQ(harness_.sent.size(), 2u) << "the first write, then one write of both queued sends";
  EXPECT_TRUE(harness_.sent[0].IsOK());
  EXPECT_TRUE(harness_.sent[1].IsOK());
}

TEST_F(BufferedStreamTest, SendPastTheWriteLimitFailsLaterAndResets) {
  auto socket = Accepted();
  harness_.stream->SetWriteMemoryLimit(10);
  harness_.stream->AsyncSend("12345678", 8, asyncio::kNoTimeout);
  // 8 bytes are pending and 5 more would make 13, over the limit of 10. The call itself returns
  // normally, and the failure follows from the loop.
  harness_.stream->AsyncSend("abcde", 5, asyncio::kNoTimeout);
  EXPECT_TRUE(harness_.sent.empty()) << "nothing is reported from inside AsyncSend";
  // Looks at the last result, since the first send may have reported its own success before the
  // failure.
  ASSERT_TRUE(net_test::RunUntil(io_, [&] {
    return !harness_.sent.empty() && harness_.sent.back().code == Result::kNetworkError;
  }));
  EXPECT_EQ(harness_.sent.back().text, "Out of send buffer memory");
  EXPECT_TRUE(traces_.Has(500, "would pass the limit of 10 bytes"));
  EXPECT_EQ(net_test::ReadToEnd(io_, socket), boost::asio::error::connection_reset);
}

// The limit bounds what piles up behind a write. With nothing pending, a single send of 64 bytes
// passes a limit of 10.
TEST_F(BufferedStreamTest, LargeSendOnAnIdleStreamIsNotRefused) {
  auto socket = Accepted();
  harness_.stream->SetWriteMemoryLimit(10);
  const std::string big(64, 'x');
  harness_.stream->AsyncSend(big.data(), big.size(), asyncio::kNoTimeout);
  std::string got;
  ASSERT_FALSE(net_test::Read(io_, socket, big.size(), got));
  EXPECT_EQ(got, big);
}

TEST_F(BufferedStreamTest, DeletingTheStreamWithAReadPendingCallsNobody) {
  auto socket = Accepted();
  char buffer[4];
  harness_.stream->AsyncRecv(buffer, sizeof buffer, asyncio::kNoTimeout);
  // Deleted with the read outstanding. The loop is run afterwards, with bytes sent by the peer, to
  // give a leftover completion the chance to call the harness.
  harness_.stream.reset();
  net_test::Write(socket, "abcd");
  net_test::ReadToEnd(io_, socket);
  net_test::RunReady(io_);
  EXPECT_TRUE(harness_.received.empty());
}

TEST_F(BufferedStreamTest, ReadTimeoutReportsTimeout) {
  auto socket = Accepted();
  char buffer[4];
  // Time-outs are in microseconds, so this is 20 ms.
  harness_.stream->AsyncRecv(buffer, sizeof buffer, 20 * 1000);
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return !harness_.received.empty(); }));
  EXPECT_EQ(harness_.received[0].code, Result::kTimeout);
  EXPECT_EQ(harness_.received[0].text, "Timeout");
}

// Reads started from inside RecvDone after a short read only wait for the
// socket; these check that no arrival is missed on either side of that.
TEST_F(BufferedStreamTest, ReadStartedInsideRecvDoneGetsBytesThatArrivedJustBefore) {
  auto socket = Accepted();
  char buffer[16] = {};
  // The hook writes before it starts the next read, so the bytes are there when that read begins.
  // It runs with counts 1, 2 and 3, sending those digits, and stops at the fourth result, which
  // therefore holds "3".
  harness_.onRecv = [&] {
    if (harness_.received.size() > 3) return;
    net_test::Write(socket, std::to_string(harness_.received.size()));
    harness_.stream->AsyncRecvSome(buffer, sizeof buffer, asyncio::kNoTimeout);
  };
  harness_.stream->AsyncRecvSome(buffer, sizeof buffer, asyncio::kNoTimeout);
  net_test::Write(socket, "0");
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.received.size() == 4; }));
  for (const Result& result : harness_.received) EXPECT_TRUE(result.IsOK());
  EXPECT_EQ(std::string(buffer, harness_.stream->GetReceivedSize()), "3");
}

TEST_F(BufferedStreamTest, ReadStartedAfterTheLoopRanGetsBytesThatArrivedMeanwhile) {
  auto socket = Accepted();
  char buffer[16] = {};
  // Bytes arrive here with no read outstanding. The hook is cleared below so that the second
  // completion does not write again.
  harness_.onRecv = [&] { net_test::Write(socket, "more"); };
  harness_.stream->AsyncRecvSome(buffer, sizeof buffer, asyncio::kNoTimeout);
  net_test::Write(socket, "ab");
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.received.size() == 1; }));
  harness_.onRecv = nullptr;
  // Lets the loop see the arrival before the next read is asked for. If that event were lost, the
  // read below would wait until the patience ran out.
  net_test::RunReady(io_);

  harness_.stream->AsyncRecvSome(buffer, sizeof buffer, asyncio::kNoTimeout);
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.received.size() == 2; }));
  EXPECT_EQ(std::string(buffer, harness_.stream->GetReceivedSize()), "more");
}

TEST_F(BufferedStreamTest, ReadSomeWaitingWhenThePeerEndsReportsEof) {
  for (const bool reset : {false, true}) {
    // Results of the first round would upset the counts of the second, and the old hook refers to
    // a buffer that is gone.
    harness_.received.clear();
    harness_.onRecv = nullptr;
    auto socket = Accepted();
    char buffer[16] = {};
    // The second read starts inside RecvDone after a short read, so it only waits.
    harness_.onRecv = [&] {
      if (harness_.received.size() == 1) harness_.stream->AsyncRecvSome(buffer, sizeof buffer, asyncio::kNoTimeout);
    };
    harness_.stream->AsyncRecvSome(buffer, sizeof buffer, asyncio::kNoTimeout);
    net_test::Write(socket, "ab");
    ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.received.size() == 1; }));
    net_test::RunReady(io_);
    if (reset) socket.set_option(boost::asio::socket_base::linger(true, 0));
    socket.close();
    ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.received.size() == 2; })) << reset;
    EXPECT_EQ(harness_.received[1].code, Result::kEof) << reset;
    EXPECT_EQ(harness_.stream->GetStream().NativeHandle(), -1);
    // Accepted() waits for a stream to exist, so the old one has to go or the next round would use
    // it.
    harness_.stream.reset();
  }
}

TEST_F(BufferedStreamTest, ReadSomeTimingOutWhileWaitingIsReportedOnceAndResets) {
  auto socket = Accepted();
  char buffer[16] = {};
  harness_.stream->AsyncRecvSome(buffer, sizeof buffer, 20 * 1000);
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return !harness_.received.empty(); }));
  EXPECT_EQ(harness_.received[0].code, Result::kTimeout);
  EXPECT_EQ(harness_.stream->GetStream().NativeHandle(), -1);
  EXPECT_EQ(net_test::ReadToEnd(io_, socket), boost::asio::error::connection_reset);
  // The handle is closed and the peer has seen the reset. Running the loop dry now shows that the
  // cancelled wait adds no second result.
  ASSERT_TRUE(net_test::RunUntilIdle(io_));
  EXPECT_EQ(harness_.received.size(), 1u) << "the abandoned wait reports nothing";
}

TEST_F(BufferedStreamTest, DeletingTheStreamWhileReadSomeWaitsCallsNobody) {
  auto socket = Accepted();
  char buffer[16];
  harness_.stream->AsyncRecvSome(buffer, sizeof buffer, asyncio::kNoTimeout);
  net_test::RunReady(io_);
  harness_.stream.reset();
  net_test::Write(socket, "abcd");
  // An orderly end is expected here, where a time-out gives the peer a reset.
  EXPECT_EQ(net_test::ReadToEnd(io_, socket), boost::asio::error::eof);
  net_test::RunReady(io_);
  EXPECT_TRUE(harness_.received.empty());
}

TEST_F(BufferedStreamTest, UnreportedSendThatTheSocketTakesLeavesInsideTheCall) {
  auto socket = Accepted();
  harness_.stream->SetSendSuccessReported(false);
  harness_.stream->AsyncSend("abc", 3, asyncio::kNoTimeout);
  // Checked before the loop has turned, so the bytes must have gone to the socket inside
  // AsyncSend.
  EXPECT_EQ(harness_.stream->GetUnwrittenSize(), 0u);
  std::string got;
  ASSERT_FALSE(net_test::Read(io_, socket, 3, got));
  EXPECT_EQ(got, "abc");
  net_test::RunReady(io_);
  EXPECT_TRUE(harness_.sent.empty()) << "success is not reported";
}

TEST_F(BufferedStreamTest, UnreportedLargeSendToASlowReaderArrivesWholeAndInOrder) {
  // The small receive buffer keeps the kernel from soaking up the data, so that a part of the send
  // has to stay queued in the stream.
  boost::asio::ip::tcp::socket socket = net_test::Connect(io_, harness_.Port(), 4096);
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.stream != nullptr; }));
  harness_.stream->SetSendSuccessReported(false);
  std::string big(8 * 1024 * 1024, '\0');
  // The pattern repeats every 251 bytes, which fits no power of two. A lost block of 4096 bytes
  // would shift the text by 80 places (4096 = 16 * 251 + 80) and so be noticed, as would swapped
  // blocks.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 251 % 26);
  harness_.stream->AsyncSend(big.data(), big.size(), asyncio::kNoTimeout);
  EXPECT_GT(harness_.stream->GetUnwrittenSize(), 0u) << "the socket cannot take 8 MiB at once";
  harness_.stream->AsyncSend("tail", 4, asyncio::kNoTimeout);

  std::string got;
  std::string piece;
  while (got.size() < big.size() + 4) {
    // 8 MiB + 4 bytes make 32 pieces of 256 KiB and a last one of 4. Asking for more than is left
    // would wait for bytes that do not come.
    const std::size_t want = std::min<std::size_t>(256 * 1024, big.size() + 4 - got.size());
    ASSERT_FALSE(net_test::Read(io_, socket, want, piece));
    got += piece;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Compared as a bool so that a mismatch does not print both 8 MiB strings.
  EXPECT_TRUE(got == big + "tail");
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.stream->GetUnwrittenSize() == 0; }));
  EXPECT_TRUE(harness_.sent.empty());
}

TEST_F(BufferedStreamTest, UnreportedSendFailureIsReportedOnceFromTheLoop) {
  auto socket = Accepted();
  harness_.stream->SetSendSuccessReported(false);
  socket.set_option(boost::asio::socket_base::linger(true, 0));
  socket.close();
  // Sends fail once the reset has reached the server's socket.
  ASSERT_TRUE(net_test::RunUntil(io_, [&] {
    if (!harness_.sent.empty()) return true;
    harness_.stream->AsyncSend("abc", 3, asyncio::kNoTimeout);
    EXPECT_TRUE(harness_.sent.empty()) << "nothing is reported from inside AsyncSend";
    return false;
  }));
  ASSERT_TRUE(net_test::RunUntilIdle(io_));
  ASSERT_EQ(harness_.sent.size(), 1u);
  EXPECT_FALSE(harness_.sent[0].IsOK());
  // A send on the failed stream is accepted quietly: no throw and no second report.
  harness_.stream->AsyncSend("abc", 3, asyncio::kNoTimeout);
  ASSERT_TRUE(net_test::RunUntilIdle(io_));
  EXPECT_EQ(harness_.sent.size(), 1u);
  EXPECT_EQ(harness_.stream->GetStream().NativeHandle(), -1);
}

TEST_F(BufferedStreamTest, UnreportedSendThatDrainsPausedOutputResumesReadsFromTheLoop) {
  auto socket = Accepted();
  harness_.stream->SetSendSuccessReported(false);
  // The 10 held bytes are above both marks, so reads are paused; the release drains the output to
  // 0, below both. The write finishes inside ReleaseWrites, yet ReadsResumed has to wait for the
  // loop.
  harness_.stream->SetWaterMarks(4, 2);
  harness_.stream->HoldWrites();
  harness_.stream->AsyncSend("0123456789", 10, asyncio::kNoTimeout);
  ASSERT_FALSE(harness_.stream->ReadsMayGo(0));
  harness_.stream->ReleaseWrites();
  EXPECT_EQ(harness_.resumed, 0) << "not from inside the call";
  ASSERT_TRUE(net_test::RunUntil(io_, [&] { return harness_.resumed == 1; }));
  EXPECT_FALSE(harness_.stream->ReadsPaused());
}

}  // namespace
