// The thread manager's faces: it owns the framework's threads, runs any
// runnable on one of them (IThreadProvider) and makes thread providers and
// first-in-first-out pools that borrow its threads.
//
// Order: create the manager by class id, Construct it, use it, Shutdown it
// before the last Release. Pools and providers it made must be shut down (or
// released) before the manager's Shutdown.
#pragma once

#include "omu/threading/iasync_operation_controller.h"
#include "omu/threading/ithread_pool_context.h"
#include "omu/threading/ithread_provider.h"
#include "omu/threading/thread_settings.h"

namespace omu {

struct IThreadManager : IThreadProvider {
  OMU_INTERFACE_ID(0x7e948c48);

  // Slot 4: a provider of threadCount workers kept while idle (more are
  // started, up to 0x1000000, when all are busy). Unless asyncStart, returns
  // once those workers have started; 0x8000006c when one could not.
  virtual result_t CreateThreadProvider(uint32 threadCount, bool asyncStart,
                                        IThreadProvider** out) = 0;

 protected:
  ~IThreadManager() = default;
};

struct IThreadManagerConstruct : IObject {
  OMU_INTERFACE_ID(0x9375d75a);

  // Slot 3: 0x80000046 for null; 0x8000006c for maximumThreads above 0x1000000.
  virtual result_t Construct(const ThreadManagerSettings* settings) = 0;

 protected:
  ~IThreadManagerConstruct() = default;
};

// A first-in-first-out pool of runnables.
struct IThreadPool2 : IObject {
  OMU_INTERFACE_ID(0x2d0628b9);

  // Slot 3: queues the task; *handle (when handle is not null) receives the
  // task's handle (null after a failure). 0x8000006c at the task limit or when
  // no worker can be started.
  virtual result_t AddTask(IRunnable* task, IAsyncOperationController** handle) = 0;
  // Slot 4: waits until no task is pending or running.
  virtual result_t WaitIdle() = 0;
  // Slot 5: cancels every pending task; does not wait.
  virtual result_t CancelAll() = 0;

 protected:
  ~IThreadPool2() = default;
};

struct IThreadPoolFactory : IObject {
  OMU_INTERFACE_ID(0xfe5341d4);

  // Slot 3: a started pool on the manager's threads. 0x80000046 for null
  // settings or out, or invalid settings. context may be null.
  virtual result_t CreateThreadPool(const ThreadPoolSettings* settings,
                                    IThreadPoolContext* context, IThreadPool2** out) = 0;

 protected:
  ~IThreadPoolFactory() = default;
};

}  // namespace omu
