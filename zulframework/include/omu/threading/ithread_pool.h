// omu::IThreadPool: the priority thread pool service.
//
// Tasks are omu::IRunnable objects identified by pointer; the pool keeps each
// in a queue ordered by priority (higher first, first in first out among
// equals) and runs it on a worker borrowed from its thread provider. Call Init
// (or Construct) once, then the other operations from any thread, and
// omu::IShutdown::Shutdown before the last Release.
//
// Results: 0x80000046 for null arguments; 0x8000006b for operations other than
// Init and GetParams before a successful Init; 0x8000006a for Init twice and
// for AddTask after Shutdown has begun; 0x8000006c at the task limit.
// Waiting operations called from one of the pool's own tasks on that pool (or
// WaitTask on the calling task itself) would never return and give 0x8000006a.
#pragma once

#include "omu/threading/irunnable.h"
#include "omu/threading/ithread_pool_context.h"
#include "omu/threading/thread_pool_params.h"

namespace omu {

struct IThreadPool : IObject {
  OMU_INTERFACE_ID(0x0bad44eb);

  // Slot 3: starts the pool; both arguments may be null (defaults, no context).
  virtual result_t Init(const ThreadPoolParams* params, ITPThreadContext* context) = 0;
  // Slot 4: the settings, with TasksQueueMaxLen reported as the task limit.
  virtual result_t GetParams(ThreadPoolParams* out) = 0;
  // Slot 5: new settings for a running pool; running workers keep running.
  virtual result_t SetParams(const ThreadPoolParams* params) = 0;
  // Slot 6: queues a task.
  virtual result_t AddTask(IRunnable* task, int32 priority) = 0;
  // Slot 7: as AddTask, but 1 and nothing queued when the task is pending or
  // running.
  virtual result_t AddTaskUnique(IRunnable* task, int32 priority) = 0;
  // Slot 8: waits until the task has finished or was cancelled; 0.
  virtual result_t WaitTask(IRunnable* task) = 0;
  // Slot 9: 0 when the task was pending (now cancelled: Run is never called);
  // 1 when it is not found, taken, running or finished.
  virtual result_t CancelTask(IRunnable* task) = 0;
  // Slot 10: *state 0 pending, 1 running, 2 not found.
  virtual result_t GetTaskState(IRunnable* task, uint32* state) = 0;
  // Slot 11: waits until no task is pending or running.
  virtual result_t WaitIdle() = 0;
  // Slot 12: cancels every pending task, then waits until idle.
  virtual result_t CancelAllAndWait() = 0;

 protected:
  ~IThreadPool() = default;
};

// The construction face of the priority pool: Init with params and the
// built-in context that switches file-system redirection off per worker.
struct IThreadPool1Construct : IObject {
  OMU_INTERFACE_ID(0x25854fba);

  // Slot 3.
  virtual result_t Construct(const ThreadPoolParams* params) = 0;

 protected:
  ~IThreadPool1Construct() = default;
};

}  // namespace omu
