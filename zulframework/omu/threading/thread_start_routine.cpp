/*
 * Runs a ThreadRunnableBase on a new thread: the thread calls Run, then Destroy, and exits with
 * Run's result. If StartThreadRunnable returns null, the body still belongs to the caller.
 */
#include <cstdint>

#include "omu/threading/thread_runnable.h"
#include "win32/thread.h"

namespace omu {
namespace detail {

unsigned ThreadStartRoutine(void* body) {
  auto* runnable = static_cast<ThreadRunnableBase*>(body);
  const unsigned result = runnable->Run();
  runnable->Destroy();
  return result;
}

}  // namespace detail

HANDLE StartThreadRunnable(ThreadRunnableBase* body, unsigned* threadId) {
  const std::uintptr_t handle =
      _beginthreadex(nullptr, 0, &detail::ThreadStartRoutine, body, 0, threadId);
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace omu
