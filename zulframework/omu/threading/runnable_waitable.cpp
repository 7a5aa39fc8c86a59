/*
 * Wraps a task as a reference-counted handle that is run once or cancelled and that other threads
 * can wait for. Run and SignalDone move a taken handle from kTaken through kRunning and kFinished
 * to kSignalled, while Cancel takes it from kPending straight to kCancelled. Run does not wake
 * waiters itself, so SignalDone must follow it. The event is created by the first waiter, so a
 * handle that is not waited for needs none.
 */
#include "omu/threading/detail/runnable_waitable.h"

#include <new>

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/error_codes.h"
#include "win32/event.h"
#include "win32/handle.h"
#include "win32/last_error.h"

namespace omu {
namespace threadpool {

RunnableWaitable* RunnableWaitable::Create(IRunnable* task, int32 priority) {
  return new (std::nothrow) RunnableWaitable(task, priority);
}

RunnableWaitable::RunnableWaitable(IRunnable* task, int32 priority)
    : m_task(task), m_key(task), m_priority(priority) {
  task->AddRef();
}

RunnableWaitable::~RunnableWaitable() {
  ReleaseTask();
  // Waiters must hold a reference, or the event would be closed under them.
  HANDLE event = m_waitEvent.load();
  if (event) CloseHandle(event);
}

uint32 RunnableWaitable::Release() noexcept {
  const uint32 count = m_refs.fetch_sub(1) - 1;
  if (count == 0) delete this;
  return count;
}

result_t RunnableWaitable::QueryInterface(uint32 iid, void** out) noexcept {
  if (!out) return errInvalidArgument;
  if (iid != OMU_UUID_OF(IAsyncOperationController)) {
    *out = nullptr;
    return errNoInterface;
  }
  AddRef();
  *out = static_cast<IAsyncOperationController*>(this);
  return sOk;
}

void RunnableWaitable::ReleaseTask() noexcept {
  // The exchange gives the pointer to one caller alone, so the task is released once.
  IRunnable* task = m_task.exchange(nullptr);
  if (task) task->Release();
}

result_t RunnableWaitable::Run(void* threadState) {
  uint32 expected = kTaken;
  if (!m_state.compare_exchange_strong(expected, kRunning)) return errInvalidState;
  // The caller's reference keeps the handle alive through the run.
  result_t result = sOk;
  try {
    IRunnable* task = m_task.load();
    if (task) task->Run(threadState);
  } catch (...) {
    result = errUnexpected;
  }
  try {
    ReleaseTask();
  } catch (...) {
    result = errUnexpected;
  }
  m_state.store(kFinished);
  return result;
}

void RunnableWaitable::SignalDone() {
  uint32 expected = kFinished;
  const bool finished = m_state.compare_exchange_strong(expected, kSignalled);
  // A failed exchange left the real state in expected. kCancelled passes because Cancel has
  // already set it.
  if (!finished && expected != kCancelled) return;
  HANDLE event = m_waitEvent.load();
  if (event) SetEvent(event);
}

result_t RunnableWaitable::Cancel() {
  uint32 expected = kPending;
  if (m_state.compare_exchange_strong(expected, kCancelled)) {
    ReleaseTask();
    SignalDone();
    return sOk;
  }
  // expected now holds the real state: a second Cancel succeeds, a taken or finished handle is
  // refused.
  return expected == kCancelled ? sOk : errInvalidState;
}

result_t RunnableWaitable::WaitImpl(uint32 milliseconds) {
  if (IsDone()) return sOk;
  HANDLE event = m_waitEvent.load();
  if (!event) {
    HANDLE own = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!own) return ResultFromLastError();
    // If another waiter installed its event first, event receives that one and own is closed. The
    // event is published before IsDone is asked again, while SignalDone changes the state before
    // loading the event, so a wake-up is not missed.
    if (m_waitEvent.compare_exchange_strong(event, own)) {
      event = own;
    } else {
      CloseHandle(own);
    }
  }
  // The event is auto-reset and set once; every waiter that wakes sets it again
  // so that the next waiter of this handle returns too.
  while (!IsDone()) {
    const DWORD waited = WaitForSingleObject(event, milliseconds);
    if (waited == WAIT_OBJECT_0) continue;
    if (waited == WAIT_TIMEOUT) return IsDone() ? sOk : errOperationTimeout;
    if (waited == WAIT_ABANDONED) return errWaitAbandoned;
    const DWORD error = GetLastError();
    return error == ERROR_INVALID_FUNCTION ? errOperationTimeout : ResultFromWin32Error(error);
  }
  SetEvent(event);
  return sOk;
}

}  // namespace threadpool
}  // namespace omu
