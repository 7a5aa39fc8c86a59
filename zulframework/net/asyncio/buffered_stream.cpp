/*
 * Runs one accepted connection with a single read at a time and buffered output. Sent data
 * collects in pending_ and is swapped into inFlight_ when no write is running; the socket takes
 * what it can at once and the loop writes the rest. Too much unwritten output or a refused buffer
 * budget pauses reading until ReadsResumed is called. Failures and timeouts reset the connection
 * before the client hears of them. Posted work checks token_, because the stream may be deleted
 * before it runs.
 */
#include "asyncio/buffered_stream.h"

#include <algorithm>
#include <cstring>

#include "asyncio/acceptor.h"
#include "asyncio/exception.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"

namespace asyncio {

BufferedStream::BufferedStream(Acceptor& acceptor, BufferedStreamClient* client)
    : service_(acceptor.GetIoService()),
      client_(client),
      stream_(acceptor.TakePendingStream()),
      readTimer_(Timer::Create(service_, this)),
      writeTimer_(Timer::Create(service_, this)) {
  // Operations on the stream hold this shared slot and not the object itself. The destructor
  // empties it, so a late completion does not reach a deleted stream.
  sink_ = std::make_shared<Details::SinkSlot>();
  sink_->sink = this;
  OMU_PROCESS_TRACE(900) << "BufferedStream::BufferedStream(); this=" << static_cast<const void*>(this)
                                << "; acceptor=" << static_cast<const void*>(&acceptor)
                                << "; client=" << static_cast<const void*>(client_)
                                << "; write_memory_limit=" << writeMemoryLimit_;
  // The acceptor's stream can be taken once, so a second BufferedStream for the same connection
  // ends here.
  if (!stream_) throw Exception("Logical error, no accepted stream");
}

BufferedStream::~BufferedStream() {
  OMU_PROCESS_TRACE(900) << "BufferedStream::~BufferedStream(); this=" << static_cast<const void*>(this);
  readTimer_->Deactivate();
  writeTimer_->Deactivate();
  readTimer_->Cancel();
  writeTimer_->Cancel();
  token_.MarkDeleted();
  // The budget keeps a plain pointer to this object, which must be withdrawn before the memory
  // goes.
  if (waitingForBudget_) BufferBudget::Instance().CancelWait(this);
  sink_->sink = nullptr;
  boost::system::error_code ignored;
  stream_->Close(ignored);
}

void BufferedStream::AsyncRecv(void* buffer, std::size_t size, Timeout timeout) {
  OMU_PROCESS_TRACE(900) << "BufferedStream::AsyncRecv(); this=" << static_cast<const void*>(this)
                                << "; timeout=" << static_cast<unsigned long long>(timeout);
  StartRecv(buffer, size, timeout, true);
}

void BufferedStream::AsyncRecvSome(void* buffer, std::size_t size, Timeout timeout) {
  OMU_PROCESS_TRACE(900) << "BufferedStream::AsyncRecvSome(); this=" << static_cast<const void*>(this)
                                << "; size=" << static_cast<unsigned long long>(size)
                                << "; timeout=" << static_cast<unsigned long long>(timeout);
  StartRecv(buffer, size, timeout, false);
}

// With exact set, the read completes when the whole size has arrived; otherwise any received
// amount is enough. The buffer must stay valid until then.
void BufferedStream::StartRecv(void* buffer, std::size_t size, Timeout timeout, bool exact) {
  if (reading_) throw Exception("Already reading");
  if (exact) {
    stream_->AsyncRead(buffer, size, sink_);
  } else {
    stream_->AsyncReadSome(buffer, size, sink_);
  }
  // Set after the read has been started, so an exception from the stream does not leave the object
  // marked as reading.
  reading_ = true;
  if (timeout != kNoTimeout) readTimer_->AsyncWait(timeout);
}

void BufferedStream::RecvDone(const boost::system::error_code& error, std::size_t bytes) {
  OMU_PROCESS_TRACE(900) << "BufferedStream::RecvDone(); this=" << static_cast<const void*>(this)
                                << "; error=" << error.value();
  // A completion may already be queued when a timeout closes the connection; dropping it keeps the
  // client from getting a second result.
  if (error == boost::asio::error::operation_aborted || closed_) return;
  receivedSize_ = error ? 0 : bytes;
  ReportRecvResult(Result::FromError(error));
}

void BufferedStream::ReportRecvResult(const Result& result) {
  OMU_PROCESS_TRACE(900) << "BufferedStream::ReportRecvResult(); this=" << static_cast<const void*>(this);
  if (!result.IsOK()) CloseAfterFailure();
  // Cleared before the client is called, so it can start the next read from inside RecvDone. That
  // call comes last because the client may delete this object in it.
  reading_ = false;
  readTimer_->Cancel();
  client_->RecvDone(result);
}

void BufferedStream::AsyncSend(const void* data, std::size_t size, Timeout timeout) {
  AsyncSend(data, size, nullptr, 0, timeout);
}

// Both parts are copied into one buffer, so they leave back to back and the caller may reuse its
// memory on return.
void BufferedStream::AsyncSend(const void* first, std::size_t firstSize, const void* second,
                               std::size_t secondSize, Timeout timeout) {
  const void* data = first;
  const std::size_t size = firstSize + secondSize;
  OMU_PROCESS_TRACE(900) << "BufferedStream::AsyncSend(); this=" << static_cast<const void*>(this)
                                << "; buff=" << data << "; size=" << static_cast<unsigned long long>(size)
                                << "; timeout=" << static_cast<unsigned long long>(timeout);
  // After a refusal or a close, further data is dropped silently; the failure is reported
  // separately.
  if (sendRefused_ || closed_) return;
  if (ExceedsWriteLimit(size)) {
    ReportOutOfSendMemoryLater();
    return;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(first);
  if (pending_.capacity() - pending_.size() < size) {
    // Growing at least twofold keeps many small sends cheap, and one reserve covers both parts.
    // With capacity 1000, 900 bytes held and 300 to add, it reserves 2000.
    pending_.reserve(std::max(2 * pending_.capacity(), pending_.size() + size));
  }
  pending_.insert(pending_.end(), bytes, bytes + firstSize);
  if (secondSize != 0) {
    const unsigned char* more = static_cast<const unsigned char*>(second);
    pending_.insert(pending_.end(), more, more + secondSize);
  }
  UpdateWriteHolding();
  // With a write already running the data just waits in pending_, and SendDone starts the next
  // write.
  if (inFlight_.empty()) {
    if (!writesHeld_) StartWrite();
    // The direct write may have sent everything, and then there is nothing to time.
    if (timeout != kNoTimeout && GetUnwrittenSize() != 0) writeTimer_->AsyncWait(timeout);
  }
}

// While writes are held, AsyncSend just collects; whatever gathered goes out here as one write.
void BufferedStream::ReleaseWrites() {
  writesHeld_ = false;
  if (!closed_ && inFlight_.empty() && !pending_.empty()) StartWrite();
}

bool BufferedStream::ExceedsWriteLimit(std::size_t size) const {
  if (writeMemoryLimit_ == 0 || writeMemoryLimit_ == kNoWriteMemoryLimit) return false;
  // With a limit of 1000 and 900 bytes unwritten, a send of 200 is refused because 1100 exceeds
  // it.
  const std::size_t unwritten = GetUnwrittenSize();
  // A single send on an idle stream always goes out, whatever its size.
  return unwritten != 0 && unwritten + size > writeMemoryLimit_;
}

void BufferedStream::ReportOutOfSendMemoryLater() {
  OMU_PROCESS_TRACE(500) << "BufferedStream::AsyncSend(); this=" << static_cast<const void*>(this)
                                << "; unwritten output of " << static_cast<unsigned long long>(GetUnwrittenSize())
                                << " bytes would pass the limit of " << writeMemoryLimit_
                                << " bytes; the peer does not read, closing the connection";
  // Makes later sends return early, so the refusal is reported once. The report is posted so that
  // the client is not called from inside its own AsyncSend.
  sendRefused_ = true;
  Details::DeleteDetection token = token_;
  service_.post([this, token]() {
    if (token.IsAlive()) ReportSendResult(Result(Result::kNetworkError, "Out of send buffer memory"));
  });
}

void BufferedStream::StartWrite() {
  if (!inFlight_.empty()) throw Exception("Logical error, buffer have to be empty");
  // The loop reads from inFlight_ while it writes, so new data must go to the other vector. The
  // swap also passes the emptied buffer back to pending_ for reuse.
  inFlight_.swap(pending_);
  inFlightSent_ = 0;
  // A client that wants success reports gets them through SendDone, so the direct path, which
  // makes no client call, is left out for it.
  if (!sendSuccessReported_ && WriteAtOnce()) return;
  stream_->AsyncWrite(inFlight_.data() + inFlightSent_, inFlight_.size() - inFlightSent_, sink_);
}

// Writes what the socket takes now, up to kMaxWriteAtOnce bytes (a larger
// answer leaves in pieces between other connections' work, as the loop writes
// them); true when nothing is left for the loop.
bool BufferedStream::WriteAtOnce() {
  boost::system::error_code error;
  const std::size_t size = std::min(inFlight_.size(), kMaxWriteAtOnce);
  const std::size_t written = stream_->WriteSome(inFlight_.data(), size, error);
  if (error == boost::asio::error::would_block) return false;
  if (error) {
    // inFlight_ keeps its data until the posted report runs, which stops another write from
    // starting on the failed socket.
    ReportWriteFailureLater(error);
    return true;
  }
  // Either the socket took less or the cap applied; the offset tells the loop where to go on.
  if (written != inFlight_.size()) {
    inFlightSent_ = written;
    return false;
  }
  // The caller may be handling a packet of this connection: no client call
  // from here, a paused reader is resumed from the loop.
  FinishWrite();
  if (readsPaused_) ResumeReadsLater();
  return true;
}

void BufferedStream::FinishWrite() {
  inFlight_.clear();
  inFlightSent_ = 0;
  // Clearing a vector keeps its memory, so a large one is swapped with an empty one to free it;
  // smaller buffers are kept for the next write.
  if (inFlight_.capacity() > kKeptWriteBufferSize) std::vector<unsigned char>().swap(inFlight_);
  if (pending_.empty() && pending_.capacity() > kKeptWriteBufferSize) std::vector<unsigned char>().swap(pending_);
  UpdateWriteHolding();
  writeTimer_->Cancel();
}

void BufferedStream::ReportWriteFailureLater(const boost::system::error_code& error) {
  Details::DeleteDetection token = token_;
  service_.post([this, token, error]() {
    if (token.IsAlive()) SendDone(error, 0);
  });
}

void BufferedStream::ResumeReadsLater() {
  Details::DeleteDetection token = token_;
  service_.post([this, token]() {
    if (token.IsAlive()) TryResumeReads();
  });
}

void BufferedStream::SendDone(const boost::system::error_code& error, std::size_t bytes) {
  OMU_PROCESS_TRACE(900) << "BufferedStream::SendDone(); this=" << static_cast<const void*>(this)
                                << "; error=" << error.value() << "; size=" << static_cast<unsigned long long>(bytes);
  if (error == boost::asio::error::operation_aborted || closed_) return;
  if (error) {
    ReportSendResult(Result::FromError(error));
    return;
  }
  // The directly written part and the loop's part must make up the whole: of 10000 bytes with 4000
  // sent at once, the loop has to report 6000.
  if (inFlightSent_ + bytes != inFlight_.size()) throw Exception("Logical error, unexpected async write done");
  // The client may delete this object in the report, so the token is copied first.
  Details::DeleteDetection token = token_;
  ReportSendResult(Result());
  if (!token.IsAlive()) return;
  // The client may have sent more from its callback and started a write already, hence the test of
  // inFlight_.
  if (!writesHeld_ && !pending_.empty() && inFlight_.empty()) StartWrite();
  TryResumeReads();
}

void BufferedStream::ReportSendResult(const Result& result) {
  OMU_PROCESS_TRACE(900) << "BufferedStream::ReportSendResult(); this=" << static_cast<const void*>(this);
  if (!result.IsOK()) CloseAfterFailure();
  // Empties inFlight_ before the client is called, so a send from inside SendDone can start
  // writing at once.
  FinishWrite();
  if (result.IsOK() && !sendSuccessReported_) return;
  client_->SendDone(result);
}

// On false the caller must not read on, but wait for ReadsResumed. The growth is remembered, so
// that the same amount is asked for when resuming.
bool BufferedStream::ReadsMayGo(std::size_t growth) {
  const bool outputDrained = GetUnwrittenSize() <= highWaterMark_;
  if (outputDrained && BufferBudget::Instance().MayHold(writeShare_.Get(), growth)) return true;
  readsPaused_ = true;
  pausedGrowth_ = growth;
  // An output pause ends in SendDone; a budget pause when the budget calls back.
  if (outputDrained) WaitForBudget();
  return false;
}

void BufferedStream::TryResumeReads() {
  // Pausing uses highWaterMark_ and resuming lowWaterMark_; a gap between them keeps reading from
  // switching on and off with every small write.
  if (!readsPaused_ || closed_ || GetUnwrittenSize() > lowWaterMark_) return;
  // The output has drained, but the budget is shared with other connections and may be used up
  // again, so it is asked anew.
  if (!BufferBudget::Instance().MayHold(writeShare_.Get(), pausedGrowth_)) {
    WaitForBudget();
    return;
  }
  // Cleared before the call, because the client may ask ReadsMayGo from inside it and be paused
  // again.
  readsPaused_ = false;
  client_->ReadsResumed();
}

void BufferedStream::WaitForBudget() {
  // Keeps at most one registration with the budget at a time.
  if (waitingForBudget_) return;
  waitingForBudget_ = true;
  BufferBudget::Instance().Wait(this, service_, token_);
}

void BufferedStream::OnBudgetAvailable() {
  // The budget removed the entry before calling, so the flag is cleared first; TryResumeReads may
  // have to register again.
  waitingForBudget_ = false;
  TryResumeReads();
}

void BufferedStream::CloseAfterFailure() {
  // After a failure the connection is reset rather than shut down in order: the
  // peer learns at once, and unsent bytes do not linger in the kernel.
  closed_ = true;
  // The linger option has to be set while the socket is open, so it comes before Close.
  const int handle = stream_->NativeHandle();
  if (handle != -1) Details::SetAbortiveClose(handle);
  boost::system::error_code ignored;
  stream_->Close(ignored);
  pending_.clear();
  std::vector<unsigned char>().swap(pending_);
  UpdateWriteHolding();
}

// A timeout counts as a failure: the connection is reset, and the completion of the interrupted
// operation is then ignored because closed_ is set.
void BufferedStream::OnTimer(Timer* timer) {
  OMU_PROCESS_TRACE(900) << "BufferedStream::OnTimer(); this=" << static_cast<const void*>(this)
                                << "; timer=" << static_cast<const void*>(timer);
  if (timer == readTimer_.get()) {
    ReportRecvResult(Result::Timeout());
  } else if (timer == writeTimer_.get()) {
    ReportSendResult(Result::Timeout());
  }
}

}  // namespace asyncio
