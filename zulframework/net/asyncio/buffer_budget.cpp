#include "asyncio/buffer_budget.h"

#include <malloc.h>

#include <algorithm>

#include <boost/asio/post.hpp>

#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"

namespace asyncio {

BufferBudget& BufferBudget::Instance() {
  // Never destroyed: connections of threads still running at exit release into it.
  static BufferBudget* const budget = new BufferBudget();
  return *budget;
}

void BufferBudget::SetLimit(std::size_t bytes) {
  limit_.store(bytes, std::memory_order_relaxed);
  WakeWaiters();
}

bool BufferBudget::MayHold(std::size_t output, std::size_t growth) {
  const std::size_t limit = GetLimit();
  if (limit == 0) return true;
  const std::size_t used = GetUsed();
  const bool over = used > limit;
  if (!(over && output > kSmallHolding) && !(growth > kSmallHolding && used + growth > limit)) return true;
  if (!inEpisode_.exchange(true, std::memory_order_relaxed)) {
    OMU_PROCESS_TRACE(300)
        << "Buffer budget of " << static_cast<unsigned long long>(limit) << " bytes reached ("
        << static_cast<unsigned long long>(used)
        << " bytes buffered): reading paused on the connections holding the most";
  }
  return false;
}

void BufferBudget::Wait(Waiter* waiter, IoContext& io, const Details::DeleteDetection& alive) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back({waiter, &io, alive});
    anyWaiting_.store(true, std::memory_order_relaxed);
  }
  // The budget may have freed between the refusal and the registration.
  const std::size_t limit = GetLimit();
  if (limit == 0 || GetUsed() <= limit - limit / 8) WakeWaiters();
}

void BufferBudget::CancelWait(Waiter* waiter) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                [waiter](const Waiting& w) { return w.waiter == waiter; }),
                 waiting_.end());
  anyWaiting_.store(!waiting_.empty(), std::memory_order_relaxed);
}

void BufferBudget::Adjust(std::size_t from, std::size_t to) {
  if (to > from) {
    used_.fetch_add(to - from, std::memory_order_relaxed);
    return;
  }
  const std::size_t used = used_.fetch_sub(from - to, std::memory_order_relaxed) - (from - to);
  // The heap keeps freed large buffers; once a burst has been given back, it
  // returns them to the system so that the resident memory falls too. Not
  // under load: trimming a large heap takes the loop a while.
  if (released_.fetch_add(from - to, std::memory_order_relaxed) + (from - to) >= kTrimAfterReleasing &&
      used <= kTrimAfterReleasing) {
    released_.store(0, std::memory_order_relaxed);
    malloc_trim(0);
  }
  const std::size_t limit = GetLimit();
  if (limit != 0 && used > limit - limit / 8) return;
  if (inEpisode_.load(std::memory_order_relaxed)) inEpisode_.store(false, std::memory_order_relaxed);
  if (anyWaiting_.load(std::memory_order_relaxed)) WakeWaiters();
}

void BufferBudget::WakeWaiters() {
  std::vector<Waiting> woken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken.swap(waiting_);
    anyWaiting_.store(false, std::memory_order_relaxed);
  }
  // Each waiter runs on its own loop; the deletion token is touched only there.
  for (Waiting& w : woken) {
    Waiter* waiter = w.waiter;
    boost::asio::post(*w.io, [waiter, alive = std::move(w.alive)] {
      if (alive.IsAlive()) waiter->OnBudgetAvailable();
    });
  }
}

}  // namespace asyncio
