// The named, process-shared mutex: a robust mutex in a POSIX shared-memory
// object whose name is derived from the Win32 name.
//
// Every handle keeps its own descriptor of the object with a shared flock on
// it; whoever closes the last handle (its exclusive flock then succeeds) removes
// the name. A process that dies drops its flocks with its descriptors.
#pragma once

#include <string>

#include "robust_mutex.h"

namespace zulplatform {

struct SharedMutexBlock;

class NamedMutex final : public MutexObject {
 public:
  // Opens or creates the object; null with the last error set on failure. On
  // success the last error is ERROR_ALREADY_EXISTS when the object existed,
  // ERROR_SUCCESS otherwise.
  static NamedMutex* Open(LPCWSTR name, bool initialOwner);

  // The shared-memory name for a Win32 name: characters [A-Za-z0-9._-] kept,
  // every other UTF-16 unit written as %XXXX; empty when it would be too long.
  static std::string SharedMemoryName(LPCWSTR name);

 protected:
  pthread_mutex_t* Mutex() override;

 private:
  NamedMutex(std::string shmName, int fd, SharedMutexBlock* block);
  ~NamedMutex() override;

  const std::string shm_name_;
  const int fd_;
  SharedMutexBlock* const block_;
};

}  // namespace zulplatform
