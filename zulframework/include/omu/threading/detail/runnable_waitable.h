// RunnableWaitable: the handle of one queued task, an
// omu::IAsyncOperationController that owns a reference to the task and lets
// callers wait for it or cancel it.
//
// States: 0 pending, 1 taken by a worker, 2 running, 3 finished, 5 cancelled,
// 6 finished and signalled. 0 -> 1 (TryTake) and 0 -> 5 (Cancel) decide
// between a worker and a cancel. The task is released without running when
// cancelled, and right after its run otherwise; the task's identity (Key) stays
// for lookups. The wait event exists only once somebody waits; the handle
// makes it itself, so that handles touch no shared word when they come and go.
// The list link and the priority belong to the owner, under the owner's lock.
#pragma once

#include <atomic>

#include "omu/threading/iasync_operation_controller.h"
#include "omu/threading/irunnable.h"
#include "win32/types.h"

namespace omu {
namespace threadpool {

class RunnableWaitable final : public IAsyncOperationController {
 public:
  enum : uint32 {
    kPending = 0,
    kTaken = 1,
    kRunning = 2,
    kFinished = 3,
    kCancelled = 5,
    kSignalled = 6,
  };

  // A new handle with a count of 1 holding task (AddRef'd); null when memory
  // is short. REQUIRES: task not null.
  static RunnableWaitable* Create(IRunnable* task, int32 priority = 0);

  uint32 AddRef() noexcept override { return m_refs.fetch_add(1) + 1; }
  uint32 Release() noexcept override;
  result_t QueryInterface(uint32 iid, void** out) noexcept override;
  result_t Wait() override { return WaitImpl(0xFFFFFFFFu); }
  result_t WaitFor(uint32 milliseconds) override { return WaitImpl(milliseconds); }
  result_t Cancel() override;

  // 0 -> 1; false when the handle was cancelled (or taken) before.
  bool TryTake() {
    uint32 expected = kPending;
    return m_state.compare_exchange_strong(expected, kTaken);
  }
  // Runs the taken task with the worker's thread state and releases it;
  // 0x8000006a unless taken; 0x80000040 when the task threw.
  result_t Run(void* threadState);
  // 3 -> 6; sets the wait event after a finished run or a cancel.
  void SignalDone();

  uint32 State() const { return m_state.load(); }
  bool IsCancelled() const { return m_state.load() == kCancelled; }
  const void* Key() const { return m_key; }
  int32 Priority() const { return m_priority; }

  // The owner's list link (see TaskList).
  RunnableWaitable* next = nullptr;
  bool listed = false;

 private:
  RunnableWaitable(IRunnable* task, int32 priority);
  ~RunnableWaitable();

  result_t WaitImpl(uint32 milliseconds);
  bool IsDone() const {
    const uint32 state = m_state.load();
    return state == kCancelled || state == kSignalled;
  }
  void ReleaseTask() noexcept;

  std::atomic<IRunnable*> m_task;
  const void* const m_key;
  std::atomic<HANDLE> m_waitEvent{nullptr};
  std::atomic<uint32> m_state{kPending};
  std::atomic<uint32> m_refs{1};
  const int32 m_priority;
};

}  // namespace threadpool
}  // namespace omu
