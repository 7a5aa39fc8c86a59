/*
 * Runs a one-shot timer that reports to a client. AsyncWait gives each wait a number and remembers
 * it as the armed one; OnTimer passes on only the expiry that carries that number. Cancel and a
 * new AsyncWait both change the armed number, so a late handler finds a mismatch. No member is
 * locked, so calls and handlers must not run at the same time.
 */
#include "asyncio/timer.h"

#include <chrono>

#include "asyncio/io_context.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"

namespace asyncio {

std::shared_ptr<Timer> Timer::Create(asyncio::IoContext& service, TimerClient* client) {
  OMU_PROCESS_TRACE(900) << "Timer::create();";
  // AsyncWait calls shared_from_this, which needs a shared_ptr to own the timer already.
  return std::shared_ptr<Timer>(new Timer(service, client));
}

Timer::Timer(asyncio::IoContext& service, TimerClient* client) : client_(client), timer_(service) {
  OMU_PROCESS_TRACE(900) << "Timer::Timer(); this=" << static_cast<const void*>(this)
                                << "; client_=" << static_cast<const void*>(client_);
}

Timer::~Timer() {
  OMU_PROCESS_TRACE(900) << "Timer::~Timer(); this=" << static_cast<const void*>(this)
                                << "; client_=" << static_cast<const void*>(client_);
  boost::system::error_code ignored;
  timer_.cancel(ignored);
}

void Timer::AsyncWait(Timeout timeout) {
  OMU_PROCESS_TRACE(900) << "Timer::AsyncWait(); this=" << static_cast<const void*>(this)
                                << "; client_=" << static_cast<const void*>(client_)
                                << "; timeout=" << static_cast<unsigned long long>(timeout);
  const std::uint64_t wait = ++lastWait_;
  armedWait_ = wait;
  // Setting a new expiry also cancels a pending wait, whose handler then runs with
  // operation_aborted.
  timer_.expires_after(std::chrono::microseconds(timeout));
  // The handler owns the timer, which therefore outlives its last reference elsewhere until the
  // handler has run.
  std::shared_ptr<Timer> self = shared_from_this();
  ++outstandingWaits_;
  timer_.async_wait([self, wait](const boost::system::error_code& error) { self->OnTimer(error, wait); });
}

void Timer::Cancel() {
  OMU_PROCESS_TRACE(900) << "Timer::Cancel(); this=" << static_cast<const void*>(this)
                                << "; client_=" << static_cast<const void*>(client_);
  // Cleared before the early return and the cancel, because an expiry already queued can no longer
  // be aborted and is stopped only by its number.
  armedWait_ = 0;
  // Nothing to cancel spares the event loop's timer queue a visit.
  if (outstandingWaits_ == 0) return;
  boost::system::error_code ignored;
  timer_.cancel(ignored);
}

void Timer::OnTimer(const boost::system::error_code& error, std::uint64_t wait) {
  OMU_PROCESS_TRACE(900) << "Timer::OnTimer(); this=" << static_cast<const void*>(this)
                                << "; client_=" << static_cast<const void*>(client_)
                                << "; error=" << error.value();
  // Counted down ahead of every return, as aborted and replaced waits were counted too.
  --outstandingWaits_;
  // An expiry that was already queued when the wait was cancelled or replaced
  // arrives with success; only the armed wait may reach the client.
  if (error == boost::asio::error::operation_aborted || wait != armedWait_) return;
  // Cleared before the callback so the client can call AsyncWait from it; clearing afterwards
  // would wipe out the new wait's number.
  armedWait_ = 0;
  if (!client_) {
    OMU_PROCESS_TRACE(900) << "Timer::OnTimer(); this=" << static_cast<const void*>(this)
                                  << "; timer is deactivated!";
    return;
  }
  client_->OnTimer(this);
  OMU_PROCESS_TRACE(900) << "Timer::OnTimer(); this=" << static_cast<const void*>(this)
                                << "; client_.OnTimer() called!";
}

}  // namespace asyncio
