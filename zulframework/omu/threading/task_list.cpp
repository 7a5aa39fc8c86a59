/*
 * Queues handles in a singly linked list that runs through the handles themselves, so a handle can
 * be in one list at a time. The list takes no lock and touches no reference counts; both are up to
 * the caller. MoveAllTo hands over the whole chain without visiting its handles.
 */
#include "omu/threading/detail/task_list.h"

namespace omu {
namespace threadpool {

void TaskList::PushBack(RunnableWaitable* handle) {
  handle->next = nullptr;
  handle->listed = true;
  Count(1);
  if (m_tail) {
    m_tail->next = handle;
  } else {
    m_head = handle;
  }
  m_tail = handle;
}

void TaskList::InsertByPriority(RunnableWaitable* handle) {
  // Equal priorities keep their order of arrival: a 3 put into 5, 3, 1 lands between 3 and 1.
  if (!m_tail || m_tail->Priority() >= handle->Priority()) {
    PushBack(handle);
    return;
  }
  RunnableWaitable* before = nullptr;
  RunnableWaitable* at = m_head;
  // Needs no null check, as the tail is known to have a lower priority.
  while (at->Priority() >= handle->Priority()) {
    before = at;
    at = at->next;
  }
  handle->next = at;
  handle->listed = true;
  Count(1);
  if (before) {
    before->next = handle;
  } else {
    m_head = handle;
  }
}

RunnableWaitable* TaskList::PopFront() {
  RunnableWaitable* handle = m_head;
  if (!handle) return nullptr;
  m_head = handle->next;
  if (!m_head) m_tail = nullptr;
  Count(-1);
  handle->next = nullptr;
  handle->listed = false;
  return handle;
}

void TaskList::Unlink(RunnableWaitable* handle) {
  if (!handle->listed) return;
  RunnableWaitable* before = nullptr;
  for (RunnableWaitable* at = m_head; at; before = at, at = at->next) {
    if (at != handle) continue;
    if (before) {
      before->next = at->next;
    } else {
      m_head = at->next;
    }
    if (m_tail == at) m_tail = before;
    Count(-1);
    handle->next = nullptr;
    handle->listed = false;
    return;
  }
}

void TaskList::MoveAllTo(TaskList& other) {
  if (!m_head) return;
  if (other.m_tail) {
    other.m_tail->next = m_head;
  } else {
    other.m_head = m_head;
  }
  other.m_tail = m_tail;
  other.Count(static_cast<int>(SizeHint()));
  m_head = m_tail = nullptr;
  m_size.store(0, std::memory_order_relaxed);
}

}  // namespace threadpool
}  // namespace omu
