// asyncio::BufferBudget: the process-wide bound on the bytes that connections
// buffer (read buffers and unwritten output).
//
// Each holder of buffered bytes owns a BufferBudget::Share and sets it to what
// it holds now; the budget sums the shares. A connection asks MayHold before a
// read: when the sum is above the limit, a connection with more than
// kSmallHolding of unwritten output is refused (its output drains by itself;
// pings and short answers are still served), and so is a read buffer growing
// by more than kSmallHolding past the limit. Reading into a buffer already
// held costs nothing more, so a partly received request can always complete.
// A refused connection registers a Waiter and is called back on its own event
// loop once the sum has fallen below the resume mark (seven eighths of the
// limit). So the limit is passed by at most one read-ahead buffer per
// connection and the answer to one request. The first refusal of an episode is
// traced at level 300.
//
// The limit defaults to kDefaultLimit; SetLimit changes it (0: no limit).
// Thread safe: shares may change on any thread; waiters are called on the
// event loop they registered with. When 32 MiB have been given back and less
// than that is still held, the heap is trimmed, so that the process's resident
// memory follows.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "asyncio/delete_detection.h"
#include "asyncio/io_context.h"

namespace asyncio {

class BufferBudget {
 public:
  static constexpr std::size_t kDefaultLimit = 256u * 1024 * 1024;
  static constexpr std::size_t kSmallHolding = 64u * 1024;

  // Called back once the budget has room again.
  class Waiter {
   public:
    virtual void OnBudgetAvailable() = 0;

   protected:
    virtual ~Waiter() = default;
  };

  // What one holder has charged; released with the share.
  class Share {
   public:
    Share() = default;
    ~Share() { Set(0); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    void Set(std::size_t bytes) {
      if (bytes != bytes_) Instance().Adjust(bytes_, bytes);
      bytes_ = bytes;
    }
    std::size_t Get() const { return bytes_; }

   private:
    std::size_t bytes_ = 0;
  };

  static BufferBudget& Instance();

  void SetLimit(std::size_t bytes);
  std::size_t GetLimit() const { return limit_.load(std::memory_order_relaxed); }
  std::size_t GetUsed() const { return used_.load(std::memory_order_relaxed); }

  // Whether a connection with `output` bytes of unwritten output may read now,
  // growing its read buffer by `growth` bytes.
  bool MayHold(std::size_t output, std::size_t growth);
  // Calls waiter->OnBudgetAvailable() on io once the budget has room, unless
  // alive says the waiter is gone by then.
  void Wait(Waiter* waiter, IoContext& io, const Details::DeleteDetection& alive);
  // Forgets the waiter's registrations; a waiter calls it before it goes, so
  // that nothing is posted to a loop that may be gone by then.
  void CancelWait(Waiter* waiter);

 private:
  struct Waiting {
    Waiter* waiter;
    IoContext* io;
    Details::DeleteDetection alive;
  };

  BufferBudget() = default;
  void Adjust(std::size_t from, std::size_t to);
  void WakeWaiters();

  std::atomic<std::size_t> limit_{kDefaultLimit};
  std::atomic<std::size_t> used_{0};
  std::atomic<bool> anyWaiting_{false};
  std::atomic<bool> inEpisode_{false};
  // Bytes given back since the heap was last trimmed.
  std::atomic<std::size_t> released_{0};
  static constexpr std::size_t kTrimAfterReleasing = 32u * 1024 * 1024;
  std::mutex mutex_;
  std::vector<Waiting> waiting_;
};

}  // namespace asyncio
