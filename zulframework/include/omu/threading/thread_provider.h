// omu::threadpool::ThreadProvider: a set of workers for runnables handed to it
// one by one, running on threads of a parent provider (the thread manager,
// which makes it). Init starts threadCount workers, kept while idle; when all
// are busy, further workers start (up to 0x1000000) and end as soon as they
// find no work.
//
// Object<ThreadProvider, SelfDestroyObjectFactory>: the last Release returns at
// once; the workers end and the object goes afterwards.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/threading/detail/worker_pool.h"
#include "omu/threading/ishutdown.h"
#include "omu/threading/ithread_provider.h"

namespace omu {
namespace threadpool {

class ThreadProvider : public IThreadProvider,
                       public IShutdown,
                       public ObjectRootEx<StoreServiceStrategy>,
                       private WorkerPool {
 public:
  OMU_INTERFACE_MAP(IThreadProvider, IShutdown)

  explicit ThreadProvider(IServiceLocator* locator);
  ~ThreadProvider() override;

  // 0x80000046 for a null parent; 0x8000006c for threadCount above 0x1000000
  // or, unless asyncStart, when a worker could not start. eventPool may be
  // null (the provider makes its own).
  result_t Init(IThreadProvider* parent, EventPool* eventPool, uint32 threadCount,
                bool asyncStart);

  // 0x8000006c when no worker can take it (also after Shutdown has begun).
  result_t StartThread(IRunnable* runnable) override;
  result_t Shutdown() override;

  // The self-destroying policy's hook: starts the stop, and deletes the object
  // once the last worker has left.
  bool DeferSelfDestroy() noexcept;

 private:
  static void DeleteSelf(ThreadCache* cache);
};

}  // namespace threadpool
}  // namespace omu
