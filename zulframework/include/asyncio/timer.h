// asyncio::Timer: a one-shot timer on the event loop that calls its client when
// it expires.
//
// Held through a shared pointer; a pending wait holds one more, so the timer
// outlives its owner until its handler has run. The owner calls Deactivate
// before it lets go of the timer, so that a handler that is already queued finds
// no client. Cancel, and a new AsyncWait, also stop a wait whose expiry is
// already queued: each wait has a number, and a handler runs the client only for
// the wait that is still armed.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/steady_timer.hpp>

#include "asyncio/io_context.h"
#include "asyncio/timeout.h"

namespace asyncio {

class Timer;

class TimerClient {
 public:
  // The timer expired. The client may release or deactivate the timer here.
  virtual void OnTimer(Timer* timer) = 0;

 protected:
  virtual ~TimerClient() = default;
};

class Timer : public std::enable_shared_from_this<Timer> {
 public:
  static std::shared_ptr<Timer> Create(asyncio::IoContext& service, TimerClient* client);
  ~Timer();

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Arms the timer to expire timeout microseconds from now, replacing any wait.
  void AsyncWait(Timeout timeout);
  // Stops a pending wait; the client is not called for it.
  void Cancel();
  // Forgets the client: a wait still pending or queued calls nobody.
  void Deactivate() { client_ = nullptr; }

 private:
  Timer(asyncio::IoContext& service, TimerClient* client);
  void OnTimer(const boost::system::error_code& error, std::uint64_t wait);

  TimerClient* client_;
  boost::asio::steady_timer timer_;
  // Number of the armed wait; 0 when none is armed.
  std::uint64_t armedWait_ = 0;
  // Waits started and not yet completed.
  unsigned outstandingWaits_ = 0;
  std::uint64_t lastWait_ = 0;
};

}  // namespace asyncio
