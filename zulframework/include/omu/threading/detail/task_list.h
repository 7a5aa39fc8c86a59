// TaskList: an intrusive, singly linked list of task handles, under the
// owner's lock. Appending and taking the first are O(1) and touch no
// neighbour. An ordered insert places a handle before the first one of lower
// priority; it searches from the front only when the new handle outranks the
// last one, and from the handle it placed last when that one ranks at least as
// high, so that runs of a few priorities cost no search. A listed handle holds
// whatever reference its owner decided; the list itself counts nothing.
#pragma once

#include <atomic>

#include "omu/threading/detail/runnable_waitable.h"

namespace omu {
namespace threadpool {

class TaskList {
 public:
  bool Empty() const { return !m_head; }
  // The number of handles; may be read without the lock as a hint.
  uint32 SizeHint() const { return m_size.load(std::memory_order_relaxed); }

  void PushBack(RunnableWaitable* handle);
  // Appends a chain of handles linked through next, in its order.
  void AppendAll(RunnableWaitable* chain);
  // Before the first handle of lower priority, else at the end.
  void InsertByPriority(RunnableWaitable* handle);
  // Each handle of a chain (linked through next, oldest first) as
  // InsertByPriority would place it, one after the other.
  void InsertAllByPriority(RunnableWaitable* chain);
  RunnableWaitable* PopFront();
  // Removes handle when it is listed here (a search: for rare paths only);
  // false when it is not.
  bool Unlink(RunnableWaitable* handle);
  // Empties the list: every handle, in order, chained through next; none
  // counts as listed any more.
  RunnableWaitable* TakeAll();

  template <class F>
  RunnableWaitable* FindIf(F predicate) const {
    for (RunnableWaitable* handle = m_head; handle; handle = handle->next) {
      if (predicate(handle)) return handle;
    }
    return nullptr;
  }

 private:
  // REQUIRES: handle outranks the last handle.
  void InsertOutranking(RunnableWaitable* handle);
  void Forget(RunnableWaitable* handle) {
    if (m_placed == handle) m_placed = nullptr;
  }
  void Count(int delta) {
    m_size.store(m_size.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  }

  RunnableWaitable* m_head = nullptr;
  RunnableWaitable* m_tail = nullptr;
  // The handle that the last search placed, while it is listed.
  RunnableWaitable* m_placed = nullptr;
  std::atomic<uint32> m_size{0};
};

}  // namespace threadpool
}  // namespace omu
