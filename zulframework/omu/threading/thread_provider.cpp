/*
 * Supplies threads to others by treating each runnable as a task of an inherited worker pool,
 * whose own threads come from a parent provider. Init connects the parent, sets the limits and
 * starts the requested number of workers; after that StartThread submits runnables.
 */
#include "omu/threading/thread_provider.h"

#include "omu/result_codes.h"

namespace omu {
namespace threadpool {
namespace {

constexpr uint32 kMostWorkers = 0x1000000;
constexpr WorkerPool::Policy kProviderPolicy = {"ThreadProvider", false, false, true, true};

}  // namespace

ThreadProvider::ThreadProvider(IServiceLocator* locator)
    : ObjectRootEx(locator), WorkerPool(kProviderPolicy) {}

ThreadProvider::~ThreadProvider() { StopAllThreads(); }

result_t ThreadProvider::Init(IThreadProvider* parent, EventPool* eventPool, uint32 threadCount,
                              bool asyncStart) {
  if (!parent) return errInvalidArgument;
  // The same number becomes the upper thread limit below, so the minimum can't exceed the maximum.
  if (threadCount > kMostWorkers) return errInsufficientResources;
  const result_t initialised = InitWorkers(GetServiceLocator(), eventPool, parent);
  if (Failed(initialised)) return initialised;
  SetLimits(threadCount, kMostWorkers, 0xFFFFFFFFu, 0);
  return StartWorkers(threadCount, asyncStart);
}

result_t ThreadProvider::StartThread(IRunnable* runnable) {
  if (!runnable) return errInvalidArgument;
  const result_t result = Submit(runnable, 0, false, nullptr);
  // Callers get the same code as from ThreadManager::StartThread when it can't accept work.
  return result == errInvalidState ? errInsufficientResources : result;
}

result_t ThreadProvider::Shutdown() {
  if (RefuseFromOwnWorker(this, GetTracer(),
                          "ThreadProvider::Shutdown called from one of its own workers")) {
    return errInvalidState;
  }
  StopAllThreads();
  return sOk;
}

bool ThreadProvider::DeferSelfDestroy() noexcept {
  return StopAllThreadsDeferred(&ThreadProvider::DeleteSelf);
}

void ThreadProvider::DeleteSelf(ThreadCache* cache) {
  // The casts go down in two steps through WorkerPool, which adjusts the pointer to the start of
  // the whole object.
  delete static_cast<ThreadProvider*>(static_cast<WorkerPool*>(cache));
}

}  // namespace threadpool
}  // namespace omu
