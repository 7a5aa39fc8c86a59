// asyncio::Details::BaseAsyncStream: the socket under a buffered stream, and its
// TCP implementation AsyncStream<Socket>.
//
// AsyncRead completes once the whole buffer is filled (or on error),
// AsyncReadSome as soon as some bytes arrived (for an empty buffer at once, with
// none), AsyncWrite once every byte is written; completions run on the event
// loop and go to the CompletionSink that the shared SinkSlot names when they
// run (none once its owner has cleared it). WriteSome writes what the socket
// takes at once and never waits. The operations carry only shared pointers,
// which fit Asio's recycled operation memory: starting one allocates nothing.
// The buffers must stay valid until the completion runs, unless the owner
// closes the socket first. Streams are held through shared pointers and every
// pending operation holds one, so that an operation whose continuation is
// already queued when the owner lets go finds a closed socket rather than a
// destroyed one.
//
// AsyncReadSome queues its read on the reactor itself (internal/reactor_read_op.h):
// a read started from inside the ReadDone of a read that drained the socket
// skips the read attempt that finds nothing; every other read tries the socket
// first, as a stock read does.
#pragma once

#include <cstddef>
#include <memory>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>

#include "asyncio/internal/reactor_read_op.h"
#include "asyncio/io_context.h"

namespace asyncio {
namespace Details {

class CompletionSink {
 public:
  virtual void ReadDone(const boost::system::error_code& error, std::size_t bytes) = 0;
  virtual void WriteDone(const boost::system::error_code& error, std::size_t bytes) = 0;

 protected:
  virtual ~CompletionSink() = default;
};

// Shared between a sink's owner and its pending operations; the owner clears
// sink before it goes.
struct SinkSlot {
  CompletionSink* sink = nullptr;
};
using SinkRef = std::shared_ptr<SinkSlot>;

// Sets SO_LINGER {on, 0 s} on a socket, so that closing it resets the
// connection at once. Returns false (errno set) when setsockopt fails.
bool SetAbortiveClose(int nativeHandle);

class BaseAsyncStream : public std::enable_shared_from_this<BaseAsyncStream> {
 public:
  virtual ~BaseAsyncStream() = default;

  virtual void AsyncRead(void* buffer, std::size_t size, const SinkRef& sink) = 0;
  // REQUIRES: no other AsyncReadSome pending.
  virtual void AsyncReadSome(void* buffer, std::size_t size, const SinkRef& sink) = 0;
  virtual void AsyncWrite(const void* buffer, std::size_t size, const SinkRef& sink) = 0;
  // The bytes written; error would_block when the socket takes none now.
  virtual std::size_t WriteSome(const void* buffer, std::size_t size, boost::system::error_code& error) = 0;
  // Throws boost::system::system_error ("close: ...") when closing fails.
  virtual void Close() = 0;
  virtual void Close(boost::system::error_code& error) = 0;
  // -1 once closed.
  virtual int NativeHandle() = 0;
  // The peer's IPv4 address and port in host order; throws
  // boost::system::system_error when the socket has no peer.
  virtual void GetRemoteEndpoint(unsigned int& address, unsigned short& port) = 0;
};

template <class Socket>
class AsyncStream : public BaseAsyncStream, private ReactorReadOp::Owner {
 public:
  explicit AsyncStream(asyncio::IoContext& service)
      : socket_(service), reactor_(boost::asio::use_service<boost::asio::detail::reactor>(service)), readOp_(this, &writesPending_) {}

  Socket& GetSocket() { return socket_; }

  void AsyncRead(void* buffer, std::size_t size, const SinkRef& sink) override {
    boost::asio::async_read(socket_, boost::asio::buffer(buffer, size), ReadCompletion(sink));
  }

  void AsyncReadSome(void* buffer, std::size_t size, const SinkRef& sink) override {
    boost::system::error_code error;
    if (size == 0 || !MakeNonBlocking(error)) {
      socket_.async_read_some(boost::asio::buffer(buffer, size), ReadCompletion(sink));
      return;
    }
    if (readSink_ != sink) readSink_ = sink;
    readOp_.SetBuffer(buffer, size);
    // A read still queued (given up by its owner, its socket closing) serves this one.
    if (readOp_.Queued()) return;
    auto& implementation = socket_.Implementation();
    readOp_.Start(reactor_, implementation.socket_, implementation.reactor_data_, shared_from_this(), drained_);
    drained_ = false;
  }

  void AsyncWrite(const void* buffer, std::size_t size, const SinkRef& sink) override {
    ++writesPending_;
    boost::asio::async_write(
        socket_, boost::asio::buffer(buffer, size),
        [this, self = shared_from_this(), sink](const boost::system::error_code& error, std::size_t bytes) {
          --writesPending_;
          if (sink->sink) sink->sink->WriteDone(error, bytes);
        });
  }

  std::size_t WriteSome(const void* buffer, std::size_t size, boost::system::error_code& error) override {
    if (!MakeNonBlocking(error)) return 0;
    return socket_.write_some(boost::asio::buffer(buffer, size), error);
  }

  void Close() override { socket_.close(); }
  void Close(boost::system::error_code& error) override { socket_.close(error); }
  int NativeHandle() override { return socket_.is_open() ? socket_.native_handle() : -1; }
  void GetRemoteEndpoint(unsigned int& address, unsigned short& port) override {
    const auto endpoint = socket_.remote_endpoint();
    address = endpoint.address().to_v4().to_uint();
    port = endpoint.port();
  }

 private:
  // Opens the socket's reactor state to the read operation.
  class ReactorSocket : public Socket {
   public:
    using Socket::Socket;
    auto& Implementation() { return this->impl_.get_implementation(); }
  };

  auto ReadCompletion(const SinkRef& sink) {
    return [self = shared_from_this(), sink](const boost::system::error_code& error, std::size_t bytes) {
      if (sink->sink) sink->sink->ReadDone(error, bytes);
    };
  }

  // Synchronous socket calls must return would_block rather than wait.
  bool MakeNonBlocking(boost::system::error_code& error) {
    if (nonBlocking_) return true;
    socket_.non_blocking(true, error);
    nonBlocking_ = !error;
    return nonBlocking_;
  }

  void ReadCompleted(const boost::system::error_code& error, std::size_t bytes, bool drained) override {
    SinkSlot* slot = readSink_.get();
    if (!slot->sink) return;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{drained_};
    drained_ = drained;
    slot->sink->ReadDone(error, bytes);
  }

  ReactorSocket socket_;
  boost::asio::detail::reactor& reactor_;
  // Writes queued on the loop.
  int writesPending_ = 0;
  ReactorReadOp readOp_;
  SinkRef readSink_;
  bool nonBlocking_ = false;
  // Inside ReadDone after a read that drained the socket (ReactorReadOp).
  bool drained_ = false;
};

using TcpStream = AsyncStream<boost::asio::ip::tcp::socket>;

}  // namespace Details
}  // namespace asyncio
