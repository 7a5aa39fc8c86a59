// asyncio::BufferedStream: one accepted TCP connection with exact or read-ahead
// reads and queued writes.
//
// AsyncRecv reads exactly size bytes into the caller's buffer, AsyncRecvSome
// whatever has arrived, up to size bytes (one read at a time; GetReceivedSize
// tells how many bytes the last read brought). AsyncSend copies the bytes at once
// into the pending buffer; writes leave in the order of the calls, one socket
// write at a time, pending and in-flight buffers swapping instead of copying.
// Between HoldWrites and ReleaseWrites sends only collect in the pending buffer,
// so that the answers to a batch of requests leave in one write. Each outcome
// reaches the client as RecvDone / SendDone with an asyncio::Result; on a failure
// the stream has already closed its socket abortively (the peer sees a reset)
// and reports nothing more.
//
// Pending output is bounded by the write memory limit (0 or 0xffffffff: none):
// a send that would take the unwritten bytes past the limit while earlier bytes
// are still unwritten is dropped, and the failure {3, "Out of send buffer
// memory"} is reported from a posted handler, never from inside AsyncSend (the
// caller may be in the middle of handling a packet of this very connection).
//
// Reads are gated (ReadsMayGo, asked by the reader before each socket read):
// while the unwritten output is above the high-water mark the reader pauses,
// and it resumes (the client's ReadsResumed) once the output has drained to the
// low-water mark; so a peer that does not read its answers costs about the
// high-water mark plus one request. The gate also asks the process-wide buffer
// budget (asyncio/buffer_budget.h), which counts this stream's read buffer (as
// the reader reports it, SetReadHolding) and its pending output.
//
// By default every socket write is reported (SendDone from the loop). A client
// that needs only failures says so (SetSendSuccessReported(false)): a write of
// up to kMaxWriteAtOnce bytes that the socket then takes whole completes inside
// the call that started it, without a turn of the loop; the rest of a larger or
// partial write waits for the loop.
// Failures are still reported from a posted handler.
//
// The client may delete the stream from inside RecvDone, SendDone or
// ReadsResumed; completions still pending then find it gone and do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "asyncio/async_stream.h"
#include "asyncio/buffer_budget.h"
#include "asyncio/delete_detection.h"
#include "asyncio/io_context.h"
#include "asyncio/result.h"
#include "asyncio/timeout.h"
#include "asyncio/timer.h"

namespace asyncio {

class Acceptor;

class BufferedStreamClient {
 public:
  virtual void RecvDone(const Result& result) = 0;
  virtual void SendDone(const Result& result) = 0;
  // Reads paused by ReadsMayGo may go on now.
  virtual void ReadsResumed() {}

 protected:
  virtual ~BufferedStreamClient() = default;
};

class BufferedStream : public TimerClient, private BufferBudget::Waiter, private Details::CompletionSink {
 public:
  static constexpr std::uint32_t kNoWriteMemoryLimit = 0xffffffffu;
  static constexpr std::size_t kDefaultHighWaterMark = 1024 * 1024;
  static constexpr std::size_t kDefaultLowWaterMark = 256 * 1024;
  // Write buffers larger than this are given back once their bytes are written.
  static constexpr std::size_t kKeptWriteBufferSize = 64 * 1024;
  // The most a write that completes inside the send call takes.
  static constexpr std::size_t kMaxWriteAtOnce = 64 * 1024;

  // Takes over the acceptor's pending stream.
  BufferedStream(Acceptor& acceptor, BufferedStreamClient* client);
  ~BufferedStream() override;

  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  // REQUIRES: no read pending (else throws asyncio::Exception "Already reading").
  // buffer must stay valid until RecvDone.
  void AsyncRecv(void* buffer, std::size_t size, Timeout timeout);
  // Completes as soon as at least one byte arrived; with size 0 it completes
  // from a posted handler with none, which lets the loop run what is queued.
  // Same requirements as AsyncRecv.
  void AsyncRecvSome(void* buffer, std::size_t size, Timeout timeout);
  // Bytes brought by the last successful read.
  std::size_t GetReceivedSize() const { return receivedSize_; }
  void AsyncSend(const void* data, std::size_t size, Timeout timeout);
  // One send of two pieces (a header and its payload), copied once, together.
  void AsyncSend(const void* first, std::size_t firstSize, const void* second, std::size_t secondSize,
                 Timeout timeout);
  void HoldWrites() { writesHeld_ = true; }
  // Starts the write of what collected while writes were held.
  void ReleaseWrites();

  // false: SendDone reports failures only, and writes may complete at once.
  void SetSendSuccessReported(bool reported) { sendSuccessReported_ = reported; }

  void SetWriteMemoryLimit(std::uint32_t limit) { writeMemoryLimit_ = limit; }
  std::uint32_t GetWriteMemoryLimit() const { return writeMemoryLimit_; }
  // Bytes accepted by AsyncSend and not yet written.
  std::size_t GetUnwrittenSize() const { return pending_.size() + inFlight_.size(); }

  // Whether the reader may start a read that grows its buffer by growth bytes.
  // false: the reader must not read now; ReadsResumed tells it when it may.
  bool ReadsMayGo(std::size_t growth);
  bool ReadsPaused() const { return readsPaused_; }
  // The reader's buffer size, counted in the budget.
  void SetReadHolding(std::size_t bytes) { readShare_.Set(bytes); }
  // REQUIRES: low <= high.
  void SetWaterMarks(std::size_t high, std::size_t low) {
    highWaterMark_ = high;
    lowWaterMark_ = low;
  }

  // The socket; its native handle is -1 once the stream has closed it.
  Details::BaseAsyncStream& GetStream() { return *stream_; }

  void OnTimer(Timer* timer) override;

 private:
  void StartRecv(void* buffer, std::size_t size, Timeout timeout, bool exact);
  void RecvDone(const boost::system::error_code& error, std::size_t bytes);
  void ReportRecvResult(const Result& result);
  void StartWrite();
  bool WriteAtOnce();
  void FinishWrite();
  void ReportWriteFailureLater(const boost::system::error_code& error);
  void ResumeReadsLater();
  void SendDone(const boost::system::error_code& error, std::size_t bytes);
  void ReportSendResult(const Result& result);
  bool ExceedsWriteLimit(std::size_t size) const;
  void ReportOutOfSendMemoryLater();
  void CloseAfterFailure();
  void UpdateWriteHolding() { writeShare_.Set(pending_.capacity() + inFlight_.capacity()); }
  void TryResumeReads();
  void WaitForBudget();
  void OnBudgetAvailable() override;
  void ReadDone(const boost::system::error_code& error, std::size_t bytes) override { RecvDone(error, bytes); }
  void WriteDone(const boost::system::error_code& error, std::size_t bytes) override { SendDone(error, bytes); }

  asyncio::IoContext& service_;
  BufferedStreamClient* client_;
  std::shared_ptr<Details::BaseAsyncStream> stream_;
  // Cleared by the destructor: completions still pending then go nowhere.
  Details::SinkRef sink_;
  bool reading_ = false;
  std::size_t receivedSize_ = 0;
  bool writesHeld_ = false;
  bool sendSuccessReported_ = true;
  std::vector<unsigned char> inFlight_;
  // Bytes of inFlight_ written at once, before the rest went to the loop.
  std::size_t inFlightSent_ = 0;
  std::vector<unsigned char> pending_;
  std::shared_ptr<Timer> readTimer_;
  std::shared_ptr<Timer> writeTimer_;
  Details::DeleteDetection token_;
  bool sendRefused_ = false;
  // Set when a failure closed the socket; completions that were already queued
  // then report nothing.
  bool closed_ = false;
  std::uint32_t writeMemoryLimit_ = kNoWriteMemoryLimit;
  std::size_t highWaterMark_ = kDefaultHighWaterMark;
  std::size_t lowWaterMark_ = kDefaultLowWaterMark;
  // A paused reader, and the growth it asked for.
  bool readsPaused_ = false;
  std::size_t pausedGrowth_ = 0;
  bool waitingForBudget_ = false;
  BufferBudget::Share readShare_;
  BufferBudget::Share writeShare_;
};

}  // namespace asyncio
