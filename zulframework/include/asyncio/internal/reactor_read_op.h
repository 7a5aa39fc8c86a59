// asyncio::Details::ReactorReadOp: one reusable read of a stream socket,
// queued straight on the loop's reactor, that can skip the read attempt Asio
// makes when an operation starts.
//
// Asio's reactor reads edge-triggered readiness, and a stock read tries the
// socket at once when it starts, so every burst of a peer ends in a read that
// finds nothing. That attempt is needed only when the socket may hold bytes
// whose readiness the reactor has already taken. It cannot when the previous
// read came back short (the kernel's queue was empty at that moment) and the
// reactor has not polled since: any byte arriving later is still to be
// reported, and reaches the queued read. Start(skipAttempt = true) is for that
// case only; the completion's drained tells whether it holds (the read was made
// by the reactor, came back short, and completes in the same call, which it
// does unless another operation of the socket completed with it: so drained is
// false while the owner counts a write of the socket pending).
//
// The owner embeds the operation and restarts it from its completion; the
// operation keeps the owner alive (keepAlive) while it is queued. Closing the
// socket completes it with operation_aborted; a loop destroyed with it queued
// drops it without a completion.
//
// This works on Asio's reactor interface (boost::asio::detail), which the
// project's Boost versions (1.74, 1.81) share.
#pragma once

#include <cstddef>
#include <memory>

#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/detail/socket_ops.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <boost/version.hpp>

#include "asyncio/io_context.h"

#if BOOST_VERSION < 107400 || BOOST_VERSION > 108100
#error "ReactorReadOp is written against the reactor of Boost 1.74 to 1.81"
#endif

namespace asyncio {
namespace Details {

class ReactorReadOp : public boost::asio::detail::reactor_op {
 public:
  class Owner {
   public:
    // drained: see above.
    virtual void ReadCompleted(const boost::system::error_code& error, std::size_t bytes, bool drained) = 0;

   protected:
    virtual ~Owner() = default;
  };

  // writesPending: the owner's count of pending writes of the socket.
  ReactorReadOp(Owner* owner, const int* writesPending)
      : reactor_op(boost::system::error_code(), &Perform, &Complete), owner_(owner), writesPending_(writesPending) {}

  ReactorReadOp(const ReactorReadOp&) = delete;
  ReactorReadOp& operator=(const ReactorReadOp&) = delete;

  bool Queued() const { return queued_; }
  // Where the next read goes; may change while the operation is queued.
  void SetBuffer(void* buffer, std::size_t size) {
    buffer_ = buffer;
    size_ = size;
  }

  // REQUIRES: !Queued(); the socket is non-blocking; the reactor is the one of
  // the socket's loop; descriptor and data are the socket's.
  void Start(boost::asio::detail::reactor& reactor, boost::asio::detail::socket_type descriptor,
             boost::asio::detail::reactor::per_descriptor_data& data, std::shared_ptr<void> keepAlive,
             bool skipAttempt) {
    ec_ = boost::system::error_code();
    bytes_transferred_ = 0;
    descriptor_ = descriptor;
    drained_ = false;
    keepAlive_ = std::move(keepAlive);
    queued_ = true;
    skipAttempt_ = skipAttempt;
    starting_ = true;
    reactor.start_op(boost::asio::detail::reactor::read_op, descriptor, data, this, false, true);
    starting_ = false;
    skipAttempt_ = false;
  }

 private:
  static status Perform(reactor_op* base) {
    ReactorReadOp* op = static_cast<ReactorReadOp*>(base);
    if (op->skipAttempt_) {
      op->skipAttempt_ = false;
      return not_done;
    }
    return op->Read();
  }

  status Read();

  static void Complete(void* scheduler, boost::asio::detail::operation* base, const boost::system::error_code&,
                       std::size_t) {
    ReactorReadOp* op = static_cast<ReactorReadOp*>(base);
    // Held for this call: the owner may let go of its stream inside ReadCompleted.
    std::shared_ptr<void> keepAlive = std::move(op->keepAlive_);
    op->queued_ = false;
    if (!scheduler) return;
    op->owner_->ReadCompleted(op->ec_, op->bytes_transferred_, op->drained_);
  }

  Owner* owner_;
  const int* writesPending_;
  std::shared_ptr<void> keepAlive_;
  void* buffer_ = nullptr;
  std::size_t size_ = 0;
  bool queued_ = false;
  bool skipAttempt_ = false;
  bool starting_ = false;
  bool drained_ = false;
  boost::asio::detail::socket_type descriptor_ = boost::asio::detail::invalid_socket;
};

inline ReactorReadOp::status ReactorReadOp::Read() {
  std::size_t bytes = 0;
  if (!boost::asio::detail::socket_ops::non_blocking_recv1(descriptor_, buffer_, size_, 0, true, ec_, bytes)) {
    return not_done;
  }
  bytes_transferred_ = bytes;
  drained_ = !starting_ && *writesPending_ == 0 && !ec_ && bytes < size_;
  return done;
}

}  // namespace Details
}  // namespace asyncio
