// TaskList: an intrusive, singly linked first-in-first-out list of task
// handles, under the owner's lock. Appending and taking the first are O(1) and
// touch no neighbour; an ordered insert searches from the front only when the
// new handle outranks the last one. A listed handle holds whatever reference
// its owner decided; the list itself counts nothing.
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
  // Before the first handle of lower priority, else at the end.
  void InsertByPriority(RunnableWaitable* handle);
  RunnableWaitable* PopFront();
  // Removes handle when it is listed here (a search: for rare paths only).
  void Unlink(RunnableWaitable* handle);
  // Moves every handle to other's end.
  void MoveAllTo(TaskList& other);

  template <class F>
  RunnableWaitable* FindIf(F predicate) const {
    for (RunnableWaitable* handle = m_head; handle; handle = handle->next) {
      if (predicate(handle)) return handle;
    }
    return nullptr;
  }

 private:
  RunnableWaitable* m_head = nullptr;
  RunnableWaitable* m_tail = nullptr;
  std::atomic<uint32> m_size{0};
  void Count(int delta) {
    m_size.store(m_size.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  }
};

}  // namespace threadpool
}  // namespace omu
