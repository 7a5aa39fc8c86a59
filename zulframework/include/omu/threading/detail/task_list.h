// TaskList: an intrusive first-in-first-out list of task handles, under the
// owner's lock. A listed handle holds whatever reference its owner decided;
// the list itself counts nothing.
#pragma once

#include "omu/threading/detail/runnable_waitable.h"

namespace omu {
namespace threadpool {

class TaskList {
 public:
  bool Empty() const { return !m_head; }
  RunnableWaitable* Front() const { return m_head; }
  RunnableWaitable* Back() const { return m_tail; }

  void PushBack(RunnableWaitable* handle) { InsertBefore(nullptr, handle); }
  // Inserts before position (null: at the end).
  void InsertBefore(RunnableWaitable* position, RunnableWaitable* handle);
  void Unlink(RunnableWaitable* handle);
  RunnableWaitable* PopFront();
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
};

}  // namespace threadpool
}  // namespace omu
