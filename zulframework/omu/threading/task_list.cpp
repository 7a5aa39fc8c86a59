#include "omu/threading/detail/task_list.h"

namespace omu {
namespace threadpool {

void TaskList::InsertBefore(RunnableWaitable* position, RunnableWaitable* handle) {
  handle->next = position;
  handle->prev = position ? position->prev : m_tail;
  if (handle->prev) {
    handle->prev->next = handle;
  } else {
    m_head = handle;
  }
  if (position) {
    position->prev = handle;
  } else {
    m_tail = handle;
  }
  handle->listed = true;
}

void TaskList::Unlink(RunnableWaitable* handle) {
  if (!handle->listed) return;
  if (handle->prev) {
    handle->prev->next = handle->next;
  } else {
    m_head = handle->next;
  }
  if (handle->next) {
    handle->next->prev = handle->prev;
  } else {
    m_tail = handle->prev;
  }
  handle->prev = handle->next = nullptr;
  handle->listed = false;
}

RunnableWaitable* TaskList::PopFront() {
  RunnableWaitable* handle = m_head;
  if (handle) Unlink(handle);
  return handle;
}

void TaskList::MoveAllTo(TaskList& other) {
  while (RunnableWaitable* handle = PopFront()) other.PushBack(handle);
}

}  // namespace threadpool
}  // namespace omu
