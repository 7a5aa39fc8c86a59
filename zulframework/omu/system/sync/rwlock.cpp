/*
 * Implements a reader-writer lock from three counters under a critical section and two semaphores
 * on which blocked threads wait. state_ is 0 when free, -1 when a writer holds the lock, and
 * otherwise the number of readers. Unlock hands the lock over directly, so a woken thread owns it
 * as soon as its wait returns. Create must succeed before the lock is used.
 */
#include "omu/sync/rwlock.h"

#include "omu/result_codes.h"
#include "wait_result.h"
#include "win32/handle.h"
#include "win32/semaphore.h"

namespace omu {
namespace sync {

namespace {

constexpr LONG kMaxWaiters = 0x7fffffff;

void CloseIfOpen(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

}  // namespace

RWLock::RWLock() { InitializeCriticalSection(&guard_); }

RWLock::~RWLock() {
  CloseIfOpen(reader_semaphore_);
  CloseIfOpen(writer_semaphore_);
  DeleteCriticalSection(&guard_);
}

result_t RWLock::Create() {
  CloseIfOpen(reader_semaphore_);
  CloseIfOpen(writer_semaphore_);
  waiting_readers_ = 0;
  waiting_writers_ = 0;
  state_ = 0;
  reader_semaphore_ = CreateSemaphoreW(nullptr, 0, kMaxWaiters, nullptr);
  if (!reader_semaphore_) return detail::LastErrorResult();
  writer_semaphore_ = CreateSemaphoreW(nullptr, 0, kMaxWaiters, nullptr);
  if (!writer_semaphore_) {
    result_t result = detail::LastErrorResult();
    CloseIfOpen(reader_semaphore_);
    return result;
  }
  return sOk;
}

bool RWLock::EnterOrQueue(bool exclusive) {
  EnterCriticalSection(&guard_);
  bool queued;
  if (exclusive) {
    queued = state_ != 0;
    if (queued) {
      ++waiting_writers_;
    } else {
      state_ = -1;
    }
  } else {
    // A waiting writer holds back new readers, so a steady flow of them can't keep it out. A
    // thread must not take a second shared lock, since a writer queued in between would block
    // both.
    queued = waiting_writers_ > 0 || state_ < 0;
    if (queued) {
      ++waiting_readers_;
    } else {
      ++state_;
    }
  }
  LeaveCriticalSection(&guard_);
  return queued;
}

result_t RWLock::LockExclusive() {
  if (!EnterOrQueue(true)) return sOk;
  return detail::ResultFromWait(WaitForSingleObject(writer_semaphore_, INFINITE));
}

result_t RWLock::LockShared() {
  if (!EnterOrQueue(false)) return sOk;
  return detail::ResultFromWait(WaitForSingleObject(reader_semaphore_, INFINITE));
}

// A woken waiter does not touch the counters: the state is set for it here.
void RWLock::Unlock() {
  HANDLE wake = nullptr;
  LONG count = 0;
  EnterCriticalSection(&guard_);
  if (state_ < 0) {
    state_ = 0;
  } else if (state_ > 0) {
    --state_;
  }
  if (state_ == 0) {
    // Writers go first, so queued readers are woken only when no writer is waiting.
    if (waiting_writers_ > 0) {
      state_ = -1;
      --waiting_writers_;
      wake = writer_semaphore_;
      count = 1;
    } else if (waiting_readers_ > 0) {
      // With three readers waiting, state_ becomes 3 and the semaphore is released by 3.
      state_ = waiting_readers_;
      count = waiting_readers_;
      waiting_readers_ = 0;
      wake = reader_semaphore_;
    }
  }
  LeaveCriticalSection(&guard_);
  // The semaphore keeps the count, so a thread that has queued but not yet begun to wait does not
  // miss its wake.
  if (wake) ReleaseSemaphore(wake, count, nullptr);
}

RWLock::Counters RWLock::Snapshot() {
  EnterCriticalSection(&guard_);
  Counters counters{waiting_readers_, waiting_writers_, state_};
  LeaveCriticalSection(&guard_);
  return counters;
}

}  // namespace sync
}  // namespace omu
