/*
 * Recycles kernel events and park records through two free lists, each under its own lock. Taking
 * pops an entry or creates one outside the lock; giving back cleans the entry and pushes it. The
 * pool counts its references and frees both lists with the last one. A worker parked on a record
 * is woken by HandOver with a task, or by Wake alone.
 */
#include "omu/threading/detail/event_pool.h"

#include <new>

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "omu/threading/detail/runnable_waitable.h"
#include "win32/event.h"
#include "win32/handle.h"

namespace omu {
namespace threadpool {

void FreeEventHolder(EventHolder* holder) noexcept {
  if (!holder) return;
  if (holder->event) CloseHandle(holder->event);
  delete holder;
}

void ParkRecord::HandOver(RunnableWaitable* handle) {
  // Written before Wake stores the state, so a worker that sees kWoken sees the task too.
  task = handle;
  Wake();
}

void ParkRecord::Wake() {
  state.store(kWoken);
  SetEvent(event->event);
}

EventPool* EventPool::Create() { return new (std::nothrow) EventPool(); }

void EventPool::Release() {
  if (m_refs.fetch_sub(1) == 1) delete this;
}

EventPool::~EventPool() {
  while (m_events) {
    EventHolder* holder = m_events;
    m_events = holder->next;
    FreeEventHolder(holder);
  }
  while (m_records) {
    ParkRecord* record = m_records;
    m_records = record->next;
    delete record;
  }
}

result_t EventPool::TakeEvent(EventHolder** out) {
  {
    sync::CriticalSectionGuard guard(m_eventsLock);
    if (m_events) {
      *out = m_events;
      m_events = m_events->next;
      (*out)->next = nullptr;
      return sOk;
    }
  }
  auto* holder = new (std::nothrow) EventHolder();
  if (!holder) return errOutOfMemory;
  holder->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!holder->event) {
    // Read before the delete, which may change the last error.
    const result_t code = ResultFromLastError();
    delete holder;
    return code;
  }
  *out = holder;
  return sOk;
}

void EventPool::GiveEvent(EventHolder* holder) noexcept {
  if (!holder) return;
  // A signal left over would wake the next user of the event at once.
  ResetEvent(holder->event);
  sync::CriticalSectionGuard guard(m_eventsLock);
  holder->next = m_events;
  m_events = holder;
}

ParkRecord* EventPool::TakeParkRecord() {
  {
    sync::CriticalSectionGuard guard(m_recordsLock);
    if (m_records) {
      ParkRecord* record = m_records;
      m_records = record->next;
      record->next = nullptr;
      return record;
    }
  }
  return new (std::nothrow) ParkRecord();
}

void EventPool::GiveParkRecord(ParkRecord* record) noexcept {
  if (!record) return;
  // Only forgotten here: the event must go back through GiveEvent separately.
  record->event = nullptr;
  record->worker = nullptr;
  record->task = nullptr;
  record->state.store(ParkRecord::kWoken);
  sync::CriticalSectionGuard guard(m_recordsLock);
  record->next = m_records;
  m_records = record;
}

}  // namespace threadpool
}  // namespace omu
