// omu::threadpool::ThreadManager: owns the framework's threads. It runs any
// runnable on a thread of its own, keeping finished threads parked for reuse
// until its idle timeout ends them, and makes thread providers and
// first-in-first-out pools that borrow its threads.
//
// Created by class id (Object<ThreadManager, LocatorObjectFactory>) on a
// locator that offers an allocator and a tracer; then Construct; Shutdown
// before the last Release, after the providers and pools it made have shut
// down. When Shutdown returns, every manager thread has ended.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/threading/detail/thread_cache.h"
#include "omu/threading/ishutdown.h"
#include "omu/threading/ithread_manager.h"

namespace omu {
namespace threadpool {

class ThreadManager : public IThreadManager,
                      public IThreadPoolFactory,
                      public IThreadManagerConstruct,
                      public IShutdown,
                      public ObjectRootEx<StoreServiceStrategy>,
                      private ThreadCache,
                      private ITaskQueue {
 public:
  static constexpr uint32 kClassId = 0x88130f32;

  void* omuFindInterface(uint32 iid) noexcept {
    if (iid == OMU_UUID_OF(IThreadProvider)) return static_cast<IThreadManager*>(this);
    return detail::FindInterface<IThreadManager, IThreadPoolFactory, IThreadManagerConstruct,
                                 IShutdown>(this, iid);
  }

  explicit ThreadManager(IServiceLocator* locator);
  ~ThreadManager() override;

  // IThreadManagerConstruct.
  result_t Construct(const ThreadManagerSettings* settings) override;
  // IThreadProvider: 0x8000006c before Construct, with the maximum reached or
  // after Shutdown has begun.
  result_t StartThread(IRunnable* runnable) override;
  // IThreadManager.
  result_t CreateThreadProvider(uint32 threadCount, bool asyncStart,
                                IThreadProvider** out) override;
  // IThreadPoolFactory.
  result_t CreateThreadPool(const ThreadPoolSettings* settings, IThreadPoolContext* context,
                            IThreadPool2** out) override;
  // IShutdown; 0x8000006a (traced) from one of the manager's own threads.
  result_t Shutdown() override;

 private:
  result_t AttachThread(ThreadProcedureContext* worker) override;
  void OnThreadStartFailed() override;
  void OnTaskDone(ThreadProcedureContext* worker) override;
  void OnWakeUp(ParkRecord* park, ThreadProcedureContext* worker) override;
  void OnIdleTimeout(ParkRecord* park, ThreadProcedureContext* worker) override;
  void OnThreadExit(ThreadProcedureContext* worker) override;
  const char* GetName() override { return "ThreadManager"; }
  void OnStopped() override;

  void Park(ThreadProcedureContext* worker);
  void EndWorker(ThreadProcedureContext* worker);
  // After looking for work: runs taken, else parks (parked) or ends the worker.
  void Continue(ThreadProcedureContext* worker, RunnableWaitable* taken, bool parked);

  std::atomic<uint32> m_maximumThreads{0};
  std::atomic<uint32> m_idleTimeout{0};
  std::atomic<bool> m_constructed{false};
  // The thread that left last, joined by the next one to leave and by Shutdown.
  std::atomic<HANDLE> m_lastThread{nullptr};
};

// The thread manager (its IThreadManager face) that started the calling
// thread; null on a thread that no thread manager started.
IThreadManager* CallingThreadsManager() noexcept;

}  // namespace threadpool
}  // namespace omu
