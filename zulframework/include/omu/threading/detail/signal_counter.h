// SignalCounter: a task counter that lets threads wait until it is 0.
//
// Decrement sets the event when the count reaches 0 while somebody waits.
// Several threads may wait at once: each waiter that wakes at 0 passes the
// event on to the next one.
#pragma once

#include <atomic>

#include "omu/types.h"
#include "win32/types.h"

namespace omu {
namespace threadpool {

class SignalCounter {
 public:
  SignalCounter() = default;
  ~SignalCounter();
  SignalCounter(const SignalCounter&) = delete;
  SignalCounter& operator=(const SignalCounter&) = delete;

  // Creates the event; the platform's code on failure.
  result_t Init();

  uint32 Value() const { return m_count.load(); }
  void Add(uint32 n) { m_count.fetch_add(n); }
  // Adds 1 while the count is below limit; false at the limit.
  bool TryReserve(uint32 limit);
  // Subtracts n and signals at 0.
  void Decrement(uint32 n) {
    if (SubtractQuietly(n)) SignalIfZero();
  }
  // Subtracts n; true when the count is now 0 (the caller then calls
  // SignalIfZero once it has finished what a waiter must see done).
  bool SubtractQuietly(uint32 n) { return n != 0 && m_count.fetch_sub(n) == n; }
  void SignalIfZero();
  // Returns once the count is 0.
  void WaitZero();

 private:
  // The count stands a cache line apart from the waiter count and the event.
  std::atomic<uint32> m_count{0};
  char m_padding[64 - sizeof(std::atomic<uint32>)] = {};
  std::atomic<uint32> m_waiters{0};
  HANDLE m_event = nullptr;
};

}  // namespace threadpool
}  // namespace omu
