// A recursive, robust pthread mutex with Win32 mutex results: the common core of
// the process-local and the named (process-shared) mutexes.
#pragma once

#include <pthread.h>

#include "handle_object.h"

namespace zulplatform {

// Returns 0 or an errno value.
int InitRobustMutex(pthread_mutex_t* mutex, bool processShared);

class MutexObject : public HandleObject {
 public:
  // WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED (the caller owns it, the
  // previous owner died) or WAIT_FAILED.
  DWORD Wait(DWORD milliseconds) override;

  // False with ERROR_NOT_OWNER when the caller does not own the mutex.
  bool Unlock();

 protected:
  virtual pthread_mutex_t* Mutex() = 0;
};

}  // namespace zulplatform
