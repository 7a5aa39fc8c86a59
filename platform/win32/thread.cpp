// Threads over pthreads. The thread object is shared by the handle and by the
// running thread (one reference each); the first wait that sees the thread
// finished joins it, closing an unjoined handle detaches it.
#include "win32/thread.h"

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>

#include "condition_object.h"
#include "current_thread.h"
#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace zulplatform {
namespace {

// Borrowed, without a reference of its own: Entry sets it just around the start routine, while the
// running thread's reference keeps the object alive. It stays null in threads that were not
// started here.
thread_local HandleObject* tCurrentThread = nullptr;

class Thread final : public ConditionObject {
 public:
  Thread(ThreadStartRoutine start, void* argument) : start_(start), argument_(argument) {}

  // Starts the thread and waits until it knows its id; returns 0 or an errno.
  int Start(unsigned stackSize, DWORD* threadId) {
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) return rc;
    // Zero keeps the default stack size; a nonzero size below the pthread minimum is raised to it,
    // since pthreads would refuse it.
    if (stackSize != 0) {
      rc = pthread_attr_setstacksize(&attr, stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN
                                                                         : stackSize);
    }
    // Must come before pthread_create: the new thread may finish and release its reference before
    // that call even returns. If creation fails, the Release below gives it back and the caller
    // still owns its own.
    AddRef();  // the running thread's reference
    if (rc == 0) rc = pthread_create(&thread_, &attr, &Thread::Entry, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      Release();
      return rc;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // An id_ of 0 means that Entry has not run yet. The predicate also covers a thread that
    // published its id before this wait began.
    cv_.wait(lock, [this] { return id_ != 0; });
    *threadId = id_;
    return 0;
  }

  void OnClose() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A pthread may be joined or detached once. When a waiter is joining or has joined, nothing is
    // left to do here.
    if (join_ == Join::kNone) {
      pthread_detach(thread_);
      join_ = Join::kDetached;
    }
  }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A routine that itself returns STILL_ACTIVE looks unfinished to callers.
    return finished_ ? exit_code_ : STILL_ACTIVE;
  }

 private:
  enum class Join { kNone, kJoining, kJoined, kDetached };

  bool IsSignalled() const override { return finished_; }

  // The first waiter to see the thread finished joins it (without the lock);
  // the others wait until that join is done.
  void OnSignalled(std::unique_lock<std::mutex>& lock) override {
    if (join_ == Join::kNone) {
      // Set before the lock is dropped, so that a second waiter or OnClose neither joins nor
      // detaches the same thread meanwhile.
      join_ = Join::kJoining;
      lock.unlock();
      pthread_join(thread_, nullptr);
      lock.lock();
      join_ = Join::kJoined;
      cv_.notify_all();
    } else {
      // Passes at once for kJoined and kDetached.
      cv_.wait(lock, [this] { return join_ != Join::kJoining; });
    }
  }

  static void* Entry(void* self) {
    auto* thread = static_cast<Thread*>(self);
    {
      std::lock_guard<std::mutex> lock(thread->mutex_);
      thread->id_ = GetCurrentThreadId();
      thread->cv_.notify_all();
    }
    tCurrentThread = thread;
    unsigned code = thread->start_(thread->argument_);
    tCurrentThread = nullptr;
    {
      // Code and flag change under one lock, so ExitCode can't see the thread finished with a
      // stale code.
      std::lock_guard<std::mutex> lock(thread->mutex_);
      thread->exit_code_ = code;
      thread->finished_ = true;
      thread->cv_.notify_all();
    }
    // The last use of the object, placed after the lock's scope because this may destroy the
    // mutex.
    thread->Release();
    return nullptr;
  }

  const ThreadStartRoutine start_;
  void* const argument_;
  pthread_t thread_{};
  DWORD id_ = 0;
  bool finished_ = false;
  DWORD exit_code_ = 0;
  Join join_ = Join::kNone;
};

}  // namespace

HandleObject* CurrentThreadObject() { return tCurrentThread; }

}  // namespace zulplatform

using zulplatform::Thread;

std::uintptr_t _beginthreadex(void*, unsigned stackSize, ThreadStartRoutine start, void* argument,
                              unsigned initFlag, unsigned* threadId) {
  if (!start) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A suspended start, for example, is refused, as Start runs the routine at once.
  if (initFlag != 0) {
    errno = EINVAL;
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  auto* thread = zulplatform::NewHandleObject<Thread>(start, argument);
  if (!thread) {
    errno = ENOMEM;
    return 0;
  }
  DWORD id = 0;
  int rc = thread->Start(stackSize, &id);
  if (rc != 0) {
    thread->Release();
    errno = rc;
    zulplatform::SetLastErrorFromErrno(rc);
    return 0;
  }
  if (threadId) *threadId = id;
  // The creation reference now belongs to the handle; CloseHandle releases it.
  return reinterpret_cast<std::uintptr_t>(thread->ToHandle());
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
  auto* thread = zulplatform::HandleAs<Thread>(handle);
  if (!thread) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = thread->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  thread_local DWORD id = static_cast<DWORD>(gettid());
  return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
