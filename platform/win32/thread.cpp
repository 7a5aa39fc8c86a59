// Threads over pthreads. The thread object is shared by its handles and by the
// running thread (one reference each). A wait returns once the thread has
// ended: the first waiter that finds the start routine returned joins the
// thread (within its time limit). A thread that nobody joined is detached, to
// clean up after itself, once its start routine has returned and it has no
// handle left: so a handle duplicated while it runs can still join it.
#include "win32/thread.h"

#include <pthread.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>

#include "current_thread.h"
#include "handle_object.h"
#include "win32/error_codes.h"
#include "win32/last_error.h"

namespace zulplatform {
namespace {

// Borrowed, without a reference of its own: Entry sets it just around the start routine, while the
// running thread's reference keeps the object alive. It stays null in threads that were not
// started here.
thread_local HandleObject* tCurrentThread = nullptr;

using Clock = std::chrono::steady_clock;

// Joins thread by deadline (none: no limit); true when it was joined.
bool JoinBy(pthread_t thread, const Clock::time_point* deadline) {
  if (!deadline) return pthread_join(thread, nullptr) == 0;
  const auto left = *deadline - Clock::now();
  if (left <= Clock::duration::zero()) return pthread_tryjoin_np(thread, nullptr) == 0;
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  until.tv_sec += static_cast<time_t>(ns / 1000000000);
  until.tv_nsec += static_cast<long>(ns % 1000000000);
  if (until.tv_nsec >= 1000000000) {
    until.tv_nsec -= 1000000000;
    ++until.tv_sec;
  }
  return pthread_timedjoin_np(thread, nullptr, &until) == 0;
}

class Thread final : public HandleObject {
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

  DWORD Wait(DWORD milliseconds) override {
    Clock::time_point until;
    const Clock::time_point* deadline = nullptr;
    if (milliseconds != INFINITE) {
      until = Clock::now() + std::chrono::milliseconds(milliseconds);
      deadline = &until;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!WaitBy(lock, deadline, [this] { return finished_; })) return WAIT_TIMEOUT;
    for (;;) {
      switch (join_) {
        case Join::kJoined:
        case Join::kDetached:
          return WAIT_OBJECT_0;
        case Join::kJoining:
          if (!WaitBy(lock, deadline, [this] { return join_ != Join::kJoining; })) {
            return WAIT_TIMEOUT;
          }
          break;
        case Join::kNone: {
          join_ = Join::kJoining;
          lock.unlock();
          const bool joined = JoinBy(thread_, deadline);
          lock.lock();
          join_ = joined ? Join::kJoined : Join::kNone;
          if (!joined && handles_ == 0) Detach(thread_);
          cv_.notify_all();
          if (!joined) return WAIT_TIMEOUT;
          break;
        }
      }
    }
  }

  void OnDuplicate() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++handles_;
  }

  void OnClose() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--handles_ == 0 && finished_ && join_ == Join::kNone) Detach(thread_);
  }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A routine that itself returns STILL_ACTIVE looks unfinished to callers.
    return finished_ ? exit_code_ : STILL_ACTIVE;
  }

 private:
  enum class Join { kNone, kJoining, kJoined, kDetached };

  // REQUIRES: mutex_ held; nobody joined or joins the thread.
  void Detach(pthread_t thread) {
    pthread_detach(thread);
    join_ = Join::kDetached;
  }

  template <class Predicate>
  bool WaitBy(std::unique_lock<std::mutex>& lock, const Clock::time_point* deadline,
              Predicate predicate) {
    if (!deadline) {
      cv_.wait(lock, predicate);
      return true;
    }
    return cv_.wait_until(lock, *deadline, predicate);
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
      std::lock_guard<std::mutex> lock(thread->mutex_);
      thread->exit_code_ = code;
      thread->finished_ = true;
      if (thread->handles_ == 0 && thread->join_ == Join::kNone) thread->Detach(pthread_self());
      thread->cv_.notify_all();
    }
    thread->Release();
    return nullptr;
  }

  const ThreadStartRoutine start_;
  void* const argument_;
  std::mutex mutex_;
  std::condition_variable cv_;
  pthread_t thread_{};
  DWORD id_ = 0;
  bool finished_ = false;
  DWORD exit_code_ = 0;
  Join join_ = Join::kNone;
  // The open handles.
  int handles_ = 1;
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
