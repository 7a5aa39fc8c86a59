#include "omu/threading/detail/task_list.h"

namespace omu {
namespace threadpool {
namespace {

// Merges two chains ordered by priority, higher first; on equal priority the
// handles of first come before those of second.
RunnableWaitable* Merge(RunnableWaitable* first, RunnableWaitable* second) {
  RunnableWaitable* merged = nullptr;
  RunnableWaitable** end = &merged;
  while (first && second) {
    RunnableWaitable** taken = second->Priority() > first->Priority() ? &second : &first;
    *end = *taken;
    end = &(*taken)->next;
    *taken = (*taken)->next;
  }
  *end = first ? first : second;
  return merged;
}

// A stable sort of a chain by priority, higher first.
RunnableWaitable* SortByPriority(RunnableWaitable* chain) {
  bool sorted = true;
  for (RunnableWaitable* at = chain; sorted && at && at->next; at = at->next) {
    sorted = at->next->Priority() <= at->Priority();
  }
  if (sorted) return chain;
  RunnableWaitable* slow = chain;
  for (RunnableWaitable* fast = chain->next; fast && fast->next; fast = fast->next->next) {
    slow = slow->next;
  }
  RunnableWaitable* second = slow->next;
  slow->next = nullptr;
  return Merge(SortByPriority(chain), SortByPriority(second));
}

}  // namespace

void TaskList::PushBack(RunnableWaitable* handle) {
  handle->next = nullptr;
  AppendAll(handle);
}

void TaskList::AppendAll(RunnableWaitable* chain) {
  if (!chain) return;
  int added = 0;
  RunnableWaitable* last = chain;
  for (RunnableWaitable* at = chain; at; at = at->next) {
    at->listed = true;
    ++added;
    last = at;
  }
  Count(added);
  if (m_tail) {
    m_tail->next = chain;
  } else {
    m_head = chain;
  }
  m_tail = last;
}

void TaskList::InsertByPriority(RunnableWaitable* handle) {
  handle->next = nullptr;
  InsertAllByPriority(handle);
}

void TaskList::InsertAllByPriority(RunnableWaitable* chain) {
  // Sorted, the handles land in the list's order, so each search goes on
  // from where the one before it ended.
  chain = SortByPriority(chain);
  while (chain) {
    if (!m_tail || m_tail->Priority() >= chain->Priority()) {
      // This one and the rest, which rank no higher, go at the end.
      AppendAll(chain);
      return;
    }
    RunnableWaitable* handle = chain;
    chain = chain->next;
    InsertOutranking(handle);
  }
}

void TaskList::InsertOutranking(RunnableWaitable* handle) {
  // Every handle before m_placed ranks at least as high as it does.
  RunnableWaitable* before =
      m_placed && m_placed->Priority() >= handle->Priority() ? m_placed : nullptr;
  RunnableWaitable* at = before ? before->next : m_head;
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
  m_placed = handle;
}

RunnableWaitable* TaskList::PopFront() {
  RunnableWaitable* handle = m_head;
  if (!handle) return nullptr;
  m_head = handle->next;
  if (!m_head) m_tail = nullptr;
  Count(-1);
  Forget(handle);
  handle->next = nullptr;
  handle->listed = false;
  return handle;
}

bool TaskList::Unlink(RunnableWaitable* handle) {
  if (!handle->listed) return false;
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
    Forget(handle);
    handle->next = nullptr;
    handle->listed = false;
    return true;
  }
  return false;
}

RunnableWaitable* TaskList::TakeAll() {
  RunnableWaitable* chain = m_head;
  for (RunnableWaitable* handle = chain; handle; handle = handle->next) handle->listed = false;
  m_head = m_tail = m_placed = nullptr;
  m_size.store(0, std::memory_order_relaxed);
  return chain;
}

}  // namespace threadpool
}  // namespace omu
