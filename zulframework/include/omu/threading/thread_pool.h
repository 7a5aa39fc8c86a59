// omu::services::ThreadPool: the priority thread pool service (omu::IThreadPool).
//
// It creates no thread itself: its workers run on threads of the
// omu::IThreadManager that its locator offers (asked for in Init; a locator
// without one fails Init with its code). Created by class id
// (Object<ThreadPool, LocatorObjectFactory>) on a locator that offers an
// allocator and a tracer. The ITPThreadContext given to Init stays the
// caller's and must outlive the pool's Shutdown.
#pragma once

#include <atomic>

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/threading/detail/worker_pool.h"
#include "omu/threading/ishutdown.h"
#include "omu/threading/ithread_pool.h"

namespace omu {
namespace services {

class ThreadPool : public IThreadPool,
                   public IShutdown,
                   public IThreadPool1Construct,
                   public ObjectRootEx<StoreServiceStrategy>,
                   private threadpool::WorkerPool {
 public:
  static constexpr uint32 kClassId = 0x1b494082;

  OMU_INTERFACE_MAP(IThreadPool, IShutdown, IThreadPool1Construct)

  explicit ThreadPool(IServiceLocator* locator);
  ~ThreadPool() override;

  // IThreadPool.
  result_t Init(const ThreadPoolParams* params, ITPThreadContext* context) override;
  result_t GetParams(ThreadPoolParams* out) override;
  result_t SetParams(const ThreadPoolParams* params) override;
  result_t AddTask(IRunnable* task, int32 priority) override;
  result_t AddTaskUnique(IRunnable* task, int32 priority) override;
  result_t WaitTask(IRunnable* task) override;
  result_t CancelTask(IRunnable* task) override;
  result_t GetTaskState(IRunnable* task, uint32* state) override;
  result_t WaitIdle() override;
  result_t CancelAllAndWait() override;
  // IShutdown.
  result_t Shutdown() override;
  // IThreadPool1Construct.
  result_t Construct(const ThreadPoolParams* params) override;

 private:
  enum : uint32 { kCreated = 0, kInitialising = 1, kRunning = 2, kFailed = 3 };

  result_t ValidateAndSetParams(const ThreadPoolParams& params);
  result_t InitSteps(const ThreadPoolParams* params, ITPThreadContext* context);
  bool IsRunning() const { return m_state.load() == kRunning; }
  // True (traced) when the calling thread runs one of this pool's tasks.
  bool RefuseSelfWait(const char* operation);
  threadpool::RunnableWaitable* FindTask(IRunnable* task, bool* running);
  void OnWorkerIdle(void* threadState) override;

  std::atomic<uint32> m_state{kCreated};
  std::atomic<uint32> m_defaultPriority{0};
  ITPThreadContext* m_context = nullptr;
};

}  // namespace services
}  // namespace omu
