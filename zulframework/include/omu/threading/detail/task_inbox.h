// TaskInbox: where producers leave task handles without taking the owner's
// lock. A lock-free stack: Push links a handle in with one compare-and-swap;
// whoever holds the owner's lock takes everything at once, oldest first, and
// moves it into the pending list. A handle is in the inbox or in the pending
// list, never both: they share its link.
//
// Push and Empty are sequentially consistent, so that a producer that pushes
// and then looks at the workers, and a worker that gives up (parks, ends) and
// then looks at the inbox, cannot both miss each other.
#pragma once

#include <atomic>

#include "omu/threading/detail/runnable_waitable.h"

namespace omu {
namespace threadpool {

class TaskInbox {
 public:
  // The caller's reference passes to the inbox.
  void Push(RunnableWaitable* handle) {
    RunnableWaitable* head = m_head.load(std::memory_order_relaxed);
    do {
      handle->next = head;
    } while (!m_head.compare_exchange_weak(head, handle, std::memory_order_seq_cst,
                                           std::memory_order_relaxed));
  }

  bool Empty() const { return m_head.load(std::memory_order_seq_cst) == nullptr; }

  // Every handle pushed so far, oldest first, chained through next.
  RunnableWaitable* TakeAll() {
    if (!m_head.load(std::memory_order_relaxed)) return nullptr;
    RunnableWaitable* newest = m_head.exchange(nullptr, std::memory_order_acq_rel);
    RunnableWaitable* oldest = nullptr;
    while (newest) {
      RunnableWaitable* next = newest->next;
      newest->next = oldest;
      oldest = newest;
      newest = next;
    }
    return oldest;
  }

 private:
  std::atomic<RunnableWaitable*> m_head{nullptr};
};

}  // namespace threadpool
}  // namespace omu
