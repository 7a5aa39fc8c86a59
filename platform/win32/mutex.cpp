/*
 * Creates mutex handles and releases ownership of them. An unnamed mutex is a LocalMutex that
 * holds its pthread mutex in the object itself; a named one comes from NamedMutex. ReleaseMutex
 * works through the MutexObject base, so it need not know which kind it was given.
 */
#include "win32/mutex.h"

#include "named_mutex.h"
#include "named_object_check.h"
#include "robust_mutex.h"

namespace zulplatform {
namespace {

class LocalMutex final : public MutexObject {
 public:
  // Returns 0 or an errno value.
  int Init(bool initialOwner) {
    int rc = InitRobustMutex(&mutex_, false);
    // Set before the lock attempt, so the destructor destroys the pthread mutex even if locking
    // fails, and skips one that was never initialised.
    if (rc == 0) initialised_ = true;
    if (rc == 0 && initialOwner) rc = pthread_mutex_lock(&mutex_);
    return rc;
  }

 protected:
  pthread_mutex_t* Mutex() override { return &mutex_; }

 private:
  ~LocalMutex() override {
    if (initialised_) pthread_mutex_destroy(&mutex_);
  }

  pthread_mutex_t mutex_{};
  bool initialised_ = false;
};

HANDLE CreateLocalMutex(bool initialOwner) {
  auto* mutex = NewHandleObject<LocalMutex>();
  if (!mutex) return nullptr;
  int rc = mutex->Init(initialOwner);
  if (rc != 0) {
    // Drops the only reference, which deletes the object; rc is stored afterwards so that the
    // cleanup cannot overwrite the last error.
    mutex->Release();
    SetLastErrorFromErrno(rc);
    return nullptr;
  }
  return mutex->ToHandle();
}

}  // namespace
}  // namespace zulplatform

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  if (zulplatform::IsUnnamed(name)) return zulplatform::CreateLocalMutex(initialOwner != FALSE);
  zulplatform::NamedMutex* mutex = zulplatform::NamedMutex::Open(name, initialOwner != FALSE);
  return mutex ? mutex->ToHandle() : nullptr;
}

BOOL ReleaseMutex(HANDLE handle) {
  auto* mutex = zulplatform::HandleAs<zulplatform::MutexObject>(handle);
  if (!mutex) return FALSE;
  return mutex->Unlock() ? TRUE : FALSE;
}
