/*
 * Public thread pool built on WorkerPool: it checks the settings, turns them into limits and
 * forwards tasks without priority or uniqueness. Init has to succeed before tasks are accepted.
 * WaitIdle and Shutdown refuse calls from the pool's own workers, since such a call would wait for
 * the task it runs in.
 */
#include "omu/threading/thread_pool2.h"

#include "omu/result_codes.h"

namespace omu {
namespace threadpool {
namespace {

constexpr uint32 kMostTasks = 0x1000000;
constexpr WorkerPool::Policy kPool2Policy = {"ThreadPool2", false, false, false, false};

}  // namespace

ThreadPool2::ThreadPool2(IServiceLocator* locator)
    : ObjectRootEx(locator), WorkerPool(kPool2Policy) {}

ThreadPool2::~ThreadPool2() { StopAllThreads(); }

result_t ThreadPool2::Init(IThreadProvider* parent, EventPool* eventPool,
                           IThreadPoolContext* context, const ThreadPoolSettings* settings) {
  if (!parent || !settings) return errInvalidArgument;
  // A length of 0xFFFFFFFF selects the largest queue allowed instead of being refused as too
  // large.
  const uint32 queue =
      settings->taskQueueMaxLength == 0xFFFFFFFFu ? kMostTasks : settings->taskQueueMaxLength;
  if (settings->maximumThreads < settings->minimumThreads || settings->maximumThreads == 0 ||
      settings->maximumThreads > kMostTasks || queue > kMostTasks) {
    return errInvalidArgument;
  }
  // The limit covers running and queued tasks together: a queue of 100 with 4 threads accepts 104
  // at a time. The sum is capped at kMostTasks.
  const uint64 limit = uint64(queue) + settings->maximumThreads;
  SetLimits(settings->minimumThreads, settings->maximumThreads,
            static_cast<uint32>(limit < kMostTasks ? limit : kMostTasks), settings->idleTimeout);
  const result_t initialised = InitWorkers(GetServiceLocator(), eventPool, parent);
  if (Failed(initialised)) return initialised;
  // Set before any worker starts, because AttachThread reads the generator on each new thread.
  SetGenerator(context);
  return StartWorkers(settings->minimumThreads, settings->asyncReservation);
}

result_t ThreadPool2::AddTask(IRunnable* task, IAsyncOperationController** handle) {
  if (handle) *handle = nullptr;
  if (!task) return errInvalidArgument;
  RunnableWaitable* made = nullptr;
  // Submit adds a reference for the caller only when a place for the handle is passed. On a
  // refusal made stays null, and so does *handle.
  const result_t result = Submit(task, 0, false, handle ? &made : nullptr);
  if (handle) *handle = made;
  return result;
}

result_t ThreadPool2::WaitIdle() {
  if (RefuseFromOwnWorker(this, GetTracer(),
                          "ThreadPool2::WaitIdle called from one of its own tasks")) {
    return errInvalidState;
  }
  // Counts starting workers too, so this also waits for threads that have not yet made their first
  // look for work.
  taskCounter.WaitZero();
  return sOk;
}

result_t ThreadPool2::CancelAll() {
  WorkerPool::CancelAll();
  return sOk;
}

bool ThreadPool2::DeferSelfDestroy() noexcept {
  // Workers still call into the pool until they have left; none may while its
  // destructors run.
  StopAllThreads();
  return false;
}

result_t ThreadPool2::Shutdown() {
  if (RefuseFromOwnWorker(this, GetTracer(),
                          "ThreadPool2::Shutdown called from one of its own tasks")) {
    return errInvalidState;
  }
  StopAllThreads();
  return sOk;
}

}  // namespace threadpool
}  // namespace omu
