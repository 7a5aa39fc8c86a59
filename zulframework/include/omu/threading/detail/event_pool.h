// EventPool: the shared source of the wait events and park records of one
// owner's workers (and of the workers of the pools that borrow its threads).
//
// An event holder owns one auto-reset Win32 event. Taking one reuses a holder
// given back earlier or makes a new one; a user that is done with a holder gives
// it back (reset) or frees it with FreeEventHolder. Park records likewise.
// The pool is reference-counted (1 at creation); at 0 it frees what it holds.
// Thread-safe: each free list has a lock of its own.
#pragma once

#include <atomic>

#include "omu/sync/critical_section_guard.h"
#include "omu/types.h"
#include "win32/types.h"

namespace omu {
namespace threadpool {

class RunnableWaitable;
struct ThreadProcedureContext;

struct EventHolder {
  HANDLE event = nullptr;
  EventHolder* next = nullptr;
};

// Closes the holder's event and frees it; null does nothing.
void FreeEventHolder(EventHolder* holder) noexcept;

// How a dispatcher hands a task to an idle worker. States: 0 dead (its worker
// left; whoever pops the record frees it), 1 parked, 2 claimed by a dispatcher,
// 3 woken. The worker's event is set after the handle has been stored.
struct ParkRecord {
  enum : uint32 { kDead = 0, kParked = 1, kClaimed = 2, kWoken = 3 };

  ParkRecord* next = nullptr;
  EventHolder* event = nullptr;
  // The parked worker; read by the dispatcher that claimed the record.
  ThreadProcedureContext* worker = nullptr;
  // Counted; set by the dispatcher that claimed the record.
  RunnableWaitable* task = nullptr;
  std::atomic<uint32> state{kWoken};

  bool TryClaim() {
    uint32 expected = kParked;
    return state.compare_exchange_strong(expected, kClaimed);
  }
  bool TryGiveUp() {
    uint32 expected = kParked;
    return state.compare_exchange_strong(expected, kDead);
  }
  // Claimed record: stores the handle (the caller's reference passes to the
  // record) and wakes the worker.
  void HandOver(RunnableWaitable* handle);
  // Claimed record: wakes the worker without work.
  void Wake();
};

class EventPool {
 public:
  // A new pool with a count of 1, or null when memory is short.
  static EventPool* Create();

  void AddRef() { m_refs.fetch_add(1); }
  void Release();

  // A non-signalled holder; 0x80000041 out of memory, the platform's code when
  // the event cannot be created.
  result_t TakeEvent(EventHolder** out);
  void GiveEvent(EventHolder* holder) noexcept;
  // A record in state 3 without event or task, or null when memory is short.
  ParkRecord* TakeParkRecord();
  void GiveParkRecord(ParkRecord* record) noexcept;

 private:
  EventPool() = default;
  ~EventPool();

  sync::CriticalSection m_eventsLock;
  EventHolder* m_events = nullptr;
  sync::CriticalSection m_recordsLock;
  ParkRecord* m_records = nullptr;
  std::atomic<uint32> m_refs{1};
};

}  // namespace threadpool
}  // namespace omu
