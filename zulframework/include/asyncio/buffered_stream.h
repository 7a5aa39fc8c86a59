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
// The client may delete the stream from inside RecvDone or SendDone; completions
// still pending then find it gone and do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "asyncio/async_stream.h"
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

 protected:
  virtual ~BufferedStreamClient() = default;
};

class BufferedStream : public TimerClient {
 public:
  static constexpr std::uint32_t kNoWriteMemoryLimit = 0xffffffffu;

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
  void HoldWrites() { writesHeld_ = true; }
  // Starts the write of what collected while writes were held.
  void ReleaseWrites();

  void SetWriteMemoryLimit(std::uint32_t limit) { writeMemoryLimit_ = limit; }
  std::uint32_t GetWriteMemoryLimit() const { return writeMemoryLimit_; }
  // Bytes accepted by AsyncSend and not yet written.
  std::size_t GetUnwrittenSize() const { return pending_.size() + inFlight_.size(); }

  // The socket; its native handle is -1 once the stream has closed it.
  Details::BaseAsyncStream& GetStream() { return *stream_; }

  void OnTimer(Timer* timer) override;

 private:
  void StartRecv(void* buffer, std::size_t size, Timeout timeout, bool exact);
  void RecvDone(const boost::system::error_code& error, std::size_t bytes);
  void ReportRecvResult(const Result& result);
  void StartWrite();
  void SendDone(const boost::system::error_code& error, std::size_t bytes);
  void ReportSendResult(const Result& result);
  bool ExceedsWriteLimit(std::size_t size) const;
  void ReportOutOfSendMemoryLater();
  void CloseAfterFailure();

  asyncio::IoContext& service_;
  BufferedStreamClient* client_;
  std::shared_ptr<Details::BaseAsyncStream> stream_;
  bool reading_ = false;
  std::size_t receivedSize_ = 0;
  bool writesHeld_ = false;
  std::vector<unsigned char> inFlight_;
  std::vector<unsigned char> pending_;
  std::shared_ptr<Timer> readTimer_;
  std::shared_ptr<Timer> writeTimer_;
  Details::DeleteDetection token_;
  bool sendRefused_ = false;
  // Set when a failure closed the socket; completions that were already queued
  // then report nothing.
  bool closed_ = false;
  std::uint32_t writeMemoryLimit_ = kNoWriteMemoryLimit;
};

}  // namespace asyncio
