// omu::threadpool::ThreadPool2: a first-in-first-out task pool with minimum and
// maximum workers, a queue limit, an idle timeout, per-thread contexts and a
// handle for each task. Its workers run on threads of a parent provider (the
// thread manager, which makes it through IThreadPoolFactory).
//
// Object<ThreadPool2, SelfDestroyObjectFactory>: the last Release stops the
// workers and waits for them (so it must not come from one of its own tasks).
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/threading/detail/worker_pool.h"
#include "omu/threading/ishutdown.h"
#include "omu/threading/ithread_manager.h"

namespace omu {
namespace threadpool {

class ThreadPool2 : public IThreadPool2,
                    public IShutdown,
                    public ObjectRootEx<StoreServiceStrategy>,
                    private WorkerPool {
 public:
  OMU_INTERFACE_MAP(IThreadPool2, IShutdown)

  explicit ThreadPool2(IServiceLocator* locator);
  ~ThreadPool2() override;

  // 0x80000046 for a null parent or settings, or invalid settings; unless
  // asyncReservation, 0x8000006c when a minimum worker could not start.
  // eventPool and context may be null.
  result_t Init(IThreadProvider* parent, EventPool* eventPool, IThreadPoolContext* context,
                const ThreadPoolSettings* settings);

  // 0x8000006a after Shutdown has begun.
  result_t AddTask(IRunnable* task, IAsyncOperationController** handle) override;
  // 0x8000006a (traced) from one of the pool's own tasks.
  result_t WaitIdle() override;
  result_t CancelAll() override;
  result_t Shutdown() override;

  // The self-destroying policy's hook at the last Release: stops the workers
  // and waits for them before the object's destruction begins (false: the
  // object is deleted at once after).
  bool DeferSelfDestroy() noexcept;
};

}  // namespace threadpool
}  // namespace omu
