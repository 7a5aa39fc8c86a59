// An exclusive lock on one hive among processes, held while a flush reads the
// hive and writes it back. It is a record lock (fcntl) on a lock file beside
// the hive (the hive itself is replaced by every write and cannot carry a
// lock); the lock file is made when missing and never removed. The lock goes
// with the object, and is this process's only: a forked child does not hold
// it. Threads of one process do not exclude each other through it (the store
// orders its own flushes), and this process must not open the lock file
// elsewhere: closing any descriptor of it gives the lock up.
#pragma once

#include <string>

#include "win32/types.h"

namespace zulplatform {
namespace registry {

class HiveLock {
 public:
  HiveLock() = default;
  ~HiveLock();
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

  // Takes the lock of the lock file at path, waiting for another holder at
  // most a generous bound. ERROR_SUCCESS, or the Win32 error (ERROR_LOCK_VIOLATION
  // when the wait ran out) with the reason in *reason.
  // REQUIRES: not held yet.
  DWORD Acquire(const std::string& path, std::string* reason);
  // Gives the lock up before the object goes.
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace registry
}  // namespace zulplatform
