#include "robust_mutex.h"

#include <cerrno>
#include <ctime>

#include "timed_wait.h"
#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace zulplatform {

namespace {

int Lock(pthread_mutex_t* mutex, DWORD milliseconds) {
  if (milliseconds == INFINITE) return pthread_mutex_lock(mutex);
  if (milliseconds == 0) return pthread_mutex_trylock(mutex);
  timespec deadline = MonotonicDeadline(milliseconds);
  // The monotonic clock keeps a change of the wall clock from stretching or cutting the wait.
  return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
}

}  // namespace

int InitRobustMutex(pthread_mutex_t* mutex, bool processShared) {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0 && processShared) rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = pthread_mutex_init(mutex, &attr);
  // Reached after a failed step too, so the attributes are released either way.
  pthread_mutexattr_destroy(&attr);
  return rc;
}

DWORD MutexObject::Wait(DWORD milliseconds) {
  int rc = Lock(Mutex(), milliseconds);
  switch (rc) {
    case 0:
      return WAIT_OBJECT_0;
    case EBUSY:
    case ETIMEDOUT:
      return WAIT_TIMEOUT;
    case EOWNERDEAD:
      // The lock is already held here. Unlocking without this call would make the mutex
      // permanently unusable.
      pthread_mutex_consistent(Mutex());
      return WAIT_ABANDONED;
    default:
      SetLastErrorFromErrno(rc);
      return WAIT_FAILED;
  }
}

bool MutexObject::Unlock() {
  int rc = pthread_mutex_unlock(Mutex());
  if (rc == 0) return true;
  SetLastError(rc == EPERM ? ERROR_NOT_OWNER : Win32ErrorFromErrno(rc));
  return false;
}

}  // namespace zulplatform
