// Launchers start an owner's workers and run the worker loop on the new
// thread: ThreadLauncherSystem on threads of its own (_beginthreadex),
// ThreadLauncherRunnable as a runnable on a thread of a parent
// omu::IThreadProvider. Both can start a chain: N workers asked for at once
// start one after another, each new worker starting the next before it runs
// its loop.
//
// A launcher is counted: its owner's thread cache holds one reference and
// every worker running under it holds one. When the last goes, it calls the
// all-workers-gone callback with its argument (the owner's cache), which lets
// the owner's StopAllThreads go on.
#pragma once

#include <atomic>

#include "omu/rtl/object.h"
#include "omu/threading/ithread_provider.h"
#include "omu/threading/detail/thread_procedure.h"

namespace omu {
namespace threadpool {

using AllThreadsGoneCallback = void (*)(void* argument);

class ThreadLauncher {
 public:
  virtual void AddRefLauncher() = 0;
  virtual void ReleaseLauncher() = 0;
  // Starts one worker; 0 or the failure's code (the worker count and the
  // start unit are the caller's to give back).
  virtual result_t StartWorker() = 0;

  // Workers that each started worker starts after itself (a chain).
  void SetThreadsToStart(uint32 count) { m_toStart.store(count); }
  void SetAllThreadsGoneCallback(AllThreadsGoneCallback callback, void* argument) {
    m_callback = callback;
    m_callbackArgument = argument;
  }

 protected:
  ThreadLauncher() = default;
  virtual ~ThreadLauncher() = default;

  // The worker's life on its thread; locator may be null.
  void RunWorker(IServiceLocator* locator);
  void CallAllThreadsGone() {
    if (m_callback) m_callback(m_callbackArgument);
  }

  ITaskQueue* m_queue = nullptr;

 private:
  void StartChain();

  std::atomic<uint32> m_toStart{0};
  AllThreadsGoneCallback m_callback = nullptr;
  void* m_callbackArgument = nullptr;
};

class ThreadLauncherSystem final : public ThreadLauncher {
 public:
  // A launcher with a count of 1, or null when memory is short. locator may be
  // null (no tracer for the workers).
  static ThreadLauncherSystem* Create(IServiceLocator* locator, ITaskQueue* queue);

  void AddRefLauncher() override { m_refs.fetch_add(1); }
  void ReleaseLauncher() override;
  // A new thread (its handle closed at once) that runs a worker and then gives
  // up the reference taken here; the Win32 error's code on failure.
  result_t StartWorker() override;

 private:
  ThreadLauncherSystem(IServiceLocator* locator, ITaskQueue* queue);
  ~ThreadLauncherSystem() override;
  static unsigned ThreadRoutine(void* self);

  IServiceLocator* const m_locator;
  std::atomic<uint32> m_refs{1};
};

class ThreadLauncherRunnableImpl : public IRunnable,
                                   public ThreadLauncher,
                                   public ObjectRootEx<DirectServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IRunnable)

  explicit ThreadLauncherRunnableImpl(IServiceLocator* locator) : ObjectRootEx(locator) {}
  ~ThreadLauncherRunnableImpl() override;

  result_t Run(void* threadContext) override;
  void AddRefLauncher() override { static_cast<IRunnable*>(this)->AddRef(); }
  void ReleaseLauncher() override { static_cast<IRunnable*>(this)->Release(); }
  // The provider's StartThread(this).
  result_t StartWorker() override;

 private:
  friend result_t CreateThreadLauncherRunnable(IServiceLocator*, ITaskQueue*, IThreadProvider*,
                                               ThreadLauncher**);
  IThreadProvider* m_provider = nullptr;
};

using ThreadLauncherRunnable = Object<ThreadLauncherRunnableImpl, SimpleObjectFactory>;

// 0x80000046 for a null out, queue or provider; else a launcher with count 1
// in *out that keeps provider (counted).
result_t CreateThreadLauncherRunnable(IServiceLocator* locator, ITaskQueue* queue,
                                      IThreadProvider* provider, ThreadLauncher** out);

}  // namespace threadpool
}  // namespace omu
