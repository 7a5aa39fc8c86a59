// omu::ThreadRunnableBase: the body of a thread started with _beginthreadex.
//
// StartThreadRunnable hands the body to a new thread, which runs Run and then
// Destroy (so the thread owns the body from a successful start on) and ends
// with Run's result as its exit code. The caller owns the returned handle: it
// waits on it to join the thread, or closes it to let the thread go.
#pragma once

#include "omu/types.h"
#include "win32/types.h"

namespace omu {

class ThreadRunnableBase {
 public:
  // Slot 0: the thread's work; its result is the exit code.
  virtual unsigned int Run() = 0;
  // Slot 1: ends the body (deletes it, or gives up a counted reference).
  virtual void Destroy() = 0;

 protected:
  virtual ~ThreadRunnableBase() = default;
};

namespace detail {

// The start routine: result = body->Run(); body->Destroy(); return result.
unsigned ThreadStartRoutine(void* body);

// A body that calls a member function on an object the caller keeps alive
// until the thread has ended; Destroy deletes the body.
template <class T>
class ThreadRunnableMemFn final : public ThreadRunnableBase {
 public:
  using MemFn = unsigned int (T::*)();
  ThreadRunnableMemFn(T& object, MemFn function) : m_object(object), m_function(function) {}

  unsigned int Run() override { return (m_object.*m_function)(); }
  void Destroy() override { delete this; }

 private:
  T& m_object;
  MemFn m_function;
};

}  // namespace detail

// Starts body on a new thread; the thread's handle, or null with the last
// error set, in which case the body was not started and the caller still owns it.
// *threadId (when given) receives the new thread's id.
HANDLE StartThreadRunnable(ThreadRunnableBase* body, unsigned* threadId = nullptr);

}  // namespace omu
