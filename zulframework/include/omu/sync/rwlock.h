// omu::sync::RWLock: the in-process reader/writer lock that guards registries,
// the tracer, channels and the scheduler.
//
// Writers are preferred: a waiting writer holds back new readers; when a writer
// leaves, a waiting writer goes before waiting readers, and waiting readers are
// let in all at once. The lock is not re-entrant: a thread that holds it and
// asks again, in either mode, can deadlock.
//
// The owner constructs the lock (which initialises its critical section), then
// calls Create() before first use, usually from its own init step; the
// destructor closes whatever Create made. Lock through the guards of
// omu/sync/lock_guards.h.
#pragma once

#include "omu/types.h"
#include "win32/critical_section.h"
#include "win32/types.h"

namespace omu {
namespace sync {

class RWLock {
 public:
  RWLock();
  ~RWLock();
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;

  // Zeroes the counters and makes the reader and writer semaphores; returns 0
  // or the mapped Win32 error (nothing is left open on failure).
  result_t Create();

  // Take the lock in one mode, waiting without limit. 0, 0x80010106 for an
  // abandoned wait or the mapped Win32 error; after a failure the caller stays
  // counted as a waiter (the lock is then inconsistent for it).
  // REQUIRES: Create() succeeded; the caller does not hold the lock.
  result_t LockExclusive();
  result_t LockShared();

  // Leaves the lock in whichever mode the caller holds it; never fails.
  void Unlock();

  // A consistent copy of the counters, for diagnostics and tests.
  struct Counters {
    int32 waiting_readers;
    int32 waiting_writers;
    int32 state;
  };
  Counters Snapshot();

 private:
  // Counts the caller in (returns false) or as a waiter (returns true).
  bool EnterOrQueue(bool exclusive);
  static result_t WaitResult(DWORD wait);

  CRITICAL_SECTION guard_;
  HANDLE reader_semaphore_ = nullptr;
  HANDLE writer_semaphore_ = nullptr;
  int32 waiting_readers_ = 0;
  int32 waiting_writers_ = 0;
  int32 state_ = 0;  // > 0 readers inside, -1 one writer inside, 0 free
};

}  // namespace sync
}  // namespace omu
