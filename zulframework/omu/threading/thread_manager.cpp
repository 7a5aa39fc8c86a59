/*
 * Hands out threads, one per runnable, and serves as the thread provider for the pools it creates.
 * StartThread gives the runnable to a parked thread or starts a new one, and refuses when the
 * maximum is reached instead of queuing for later. A thread that finishes its runnable comes back
 * through OnTaskDone, takes pending work, parks for a limited time or ends. workerCount covers
 * parked threads as well as running ones, and decisions on the parked and pending lists are made
 * under Lock(). Construct must succeed before StartThread accepts anything.
 */
#include "omu/threading/thread_manager.h"

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/rtl/result.h"
#include "omu/threading/thread_pool2.h"
#include "omu/threading/thread_provider.h"
#include "win32/duplicate_handle.h"
#include "win32/handle.h"

namespace omu {
namespace threadpool {

namespace {

constexpr uint32 kMostThreads = 0x1000000;

// Set on each manager thread when it starts.
thread_local IThreadManager* t_manager = nullptr;

}  // namespace

IThreadManager* CallingThreadsManager() noexcept { return t_manager; }

ThreadManager::ThreadManager(IServiceLocator* locator) : ObjectRootEx(locator) {}

ThreadManager::~ThreadManager() {
  StopAllThreads();
  CancelAllPending();
}

// Works once per object. The constructed flag is set last, so a StartThread that sees it finds the
// launcher and the limits in place.
result_t ThreadManager::Construct(const ThreadManagerSettings* settings) {
  if (!settings) return errInvalidArgument;
  if (settings->maximumThreads > kMostThreads) return errInsufficientResources;
  if (m_constructed.load()) return errInvalidState;
  const result_t initialised = InitCache(nullptr);
  if (Failed(initialised)) return initialised;
  ThreadLauncherSystem* launcher = ThreadLauncherSystem::Create(GetServiceLocator(), this);
  if (!launcher) return errOutOfMemory;
  SetLauncher(launcher);
  m_maximumThreads.store(settings->maximumThreads);
  m_idleTimeout.store(settings->idleTimeout);
  m_constructed.store(true);
  return sOk;
}

// The creation reference belongs to this call and is released at the end; the pending list or the
// worker gets one of its own. The lock covers only the choice of thread, while handing over and
// starting happen outside it.
result_t ThreadManager::StartThread(IRunnable* runnable) {
  if (!runnable) return errInvalidArgument;
  if (!m_constructed.load()) return errInsufficientResources;
  RunnableWaitable* handle = RunnableWaitable::Create(runnable);
  if (!handle) return errOutOfMemory;
  ParkRecord* parked = nullptr;
  ThreadLauncher* launcher = nullptr;
  {
    sync::CriticalSectionGuard guard(Lock());
    if (!Stopping()) {
      parked = TakeParkedThread();
      if (parked) {
        // Marks the handle as taken, so a later Cancel cannot claim a task that is already on its
        // way to a worker.
        handle->TryTake();
      } else {
        uint32 count = workerCount.load();
        const uint32 maximum = m_maximumThreads.load();
        // Reserves a place before the thread exists. With a maximum of 4 and a count of 3, the
        // exchange stores 4 and leaves the local count at 3, so the test below passes; at 4 the
        // loop never runs and the call is refused.
        while (count < maximum && !workerCount.compare_exchange_weak(count, count + 1)) {
        }
        if (count < maximum) {
          launcher = Launcher();
          // This reference keeps the launcher alive when a stop gives up the cache's own between
          // the end of the lock and StartWorker.
          launcher->AddRefLauncher();
          handle->AddRef();  // the pending list's reference
          pending.PushBack(handle);
        }
      }
    }
  }
  result_t result = errInsufficientResources;
  if (parked) {
    handle->AddRef();  // the worker's reference
    parked->HandOver(handle);
    result = sOk;
  } else if (launcher) {
    result = launcher->StartWorker();
    launcher->ReleaseLauncher();
    if (Failed(result)) {
      workerCount.fetch_sub(1);
      // Whoever wins the handle decides the outcome. If Cancel wins, no thread will run it and the
      // list's reference is dropped here, unless PopPending has already dropped the handle.
      if (Succeeded(handle->Cancel())) {
        sync::CriticalSectionGuard guard(Lock());
        RemovePending(handle);
      } else {
        result = sOk;  // a thread took it meanwhile
      }
    }
  }
  handle->Release();
  return result;
}

// The provider gets this manager as its source of threads and shares its event pool. On a failed
// Init the only reference is released here and *out stays null.
result_t ThreadManager::CreateThreadProvider(uint32 threadCount, bool asyncStart,
                                             IThreadProvider** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  ThreadProvider* provider = nullptr;
  const result_t created =
      Object<ThreadProvider, SelfDestroyObjectFactory>::CreateInstance(GetServiceLocator(),
                                                                       &provider);
  if (Failed(created)) return created;
  const result_t initialised =
      provider->Init(static_cast<IThreadManager*>(this), GetEventPool(), threadCount, asyncStart);
  if (Failed(initialised)) {
    static_cast<IThreadProvider*>(provider)->Release();
    return initialised;
  }
  *out = provider;
  return sOk;
}

result_t ThreadManager::CreateThreadPool(const ThreadPoolSettings* settings,
                                         IThreadPoolContext* context, IThreadPool2** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  if (!settings) return errInvalidArgument;
  ThreadPool2* pool = nullptr;
  const result_t created =
      Object<ThreadPool2, SelfDestroyObjectFactory>::CreateInstance(GetServiceLocator(), &pool);
  if (Failed(created)) return created;
  const result_t initialised =
      pool->Init(static_cast<IThreadManager*>(this), GetEventPool(), context, settings);
  if (Failed(initialised)) {
    static_cast<IThreadPool2*>(pool)->Release();
    return initialised;
  }
  *out = pool;
  return sOk;
}

result_t ThreadManager::Shutdown() {
  // A stop waits until all threads are gone, so one of these threads calling it would wait for
  // itself.
  if (RefuseFromOwnWorker(this, GetTracer(),
                          "ThreadManager::Shutdown called from one of its own threads")) {
    return errInvalidState;
  }
  StopAllThreads();
  return sOk;
}

void ThreadManager::OnStopped() {
  // The signal that ended the wait in StopAllThreads comes before the last thread has really
  // exited, so its handle is joined too. That thread joined its predecessor, which makes one wait
  // cover the chain: if A left before B, waiting for B also covers A.
  HANDLE last = m_lastThread.exchange(nullptr);
  if (!last) return;
  WaitForSingleObject(last, INFINITE);
  CloseHandle(last);
}

result_t ThreadManager::AttachThread(ThreadProcedureContext*) {
  t_manager = this;
  return sOk;
}

void ThreadManager::OnThreadStartFailed() {
  failedStarts.fetch_add(1);
  workerCount.fetch_sub(1);
}

void ThreadManager::Park(ThreadProcedureContext* worker) {
  worker->waitLimit = m_idleTimeout.load();
  worker->state = ThreadProcedureContext::kWaitLimited;
}

// For a worker whose record is not in the parked list, so the record can go back to the event pool
// at once. OnIdleTimeout cannot use this, as its record is still listed.
void ThreadManager::EndWorker(ThreadProcedureContext* worker) {
  workerCount.fetch_sub(1);
  GetEventPool()->GiveParkRecord(worker->park);
  worker->park = nullptr;
  worker->state = ThreadProcedureContext::kEnd;
}

void ThreadManager::Continue(ThreadProcedureContext* worker, RunnableWaitable* taken,
                             bool parked) {
  if (taken) {
    worker->task = taken;
    worker->state = ThreadProcedureContext::kRun;
  } else if (parked) {
    Park(worker);
  } else {
    EndWorker(worker);
  }
}

void ThreadManager::OnTaskDone(ThreadProcedureContext* worker) {
  // Done before the lock is taken. Without a record the worker cannot wait, so it ends if there is
  // no pending task.
  ParkRecord* park = PrepareWait(worker, GetEventPool());
  RunnableWaitable* previous = worker->task;
  worker->task = nullptr;
  uint32 dropped = 0;
  RunnableWaitable* taken = nullptr;
  bool parked = false;
  {
    sync::CriticalSectionGuard guard(Lock());
    taken = PopPending(&dropped);
    // Testing the flag and parking under one lock means BeginStop either wakes this worker or is
    // seen by it.
    if (!taken && !Stopping() && park) {
      ThreadCache::Park(park);
      parked = true;
    }
  }
  // Signalled outside the lock and after parking, so a caller released by this can already find
  // the worker in the parked list for its next StartThread.
  if (previous) {
    previous->SignalDone();
    previous->Release();
  }
  Continue(worker, taken, parked);
}

void ThreadManager::OnWakeUp(ParkRecord* park, ThreadProcedureContext* worker) {
  // A wake-up without a task comes from a stop; the worker then looks at the pending list itself
  // before it ends.
  if (TakeHandedOverTask(park, worker)) return;
  uint32 dropped = 0;
  RunnableWaitable* taken = nullptr;
  bool parked = false;
  {
    sync::CriticalSectionGuard guard(Lock());
    taken = PopPending(&dropped);
    if (!taken && !Stopping()) {
      // The state is put back before the record is listed, since TakeParkedThread may try to claim
      // it as soon as the lock is free.
      park->state.store(ParkRecord::kParked);
      ThreadCache::Park(park);
      parked = true;
    }
  }
  Continue(worker, taken, parked);
}

// Runs without the lock: giving up and claiming compete for the record itself, and only one of
// them wins.
void ThreadManager::OnIdleTimeout(ParkRecord* park, ThreadProcedureContext* worker) {
  if (!GiveUpParked(park)) {
    worker->state = ThreadProcedureContext::kWait;  // claimed: the wake-up is on its way
    return;
  }
  workerCount.fetch_sub(1);
  // The dead record stays in the parked list; whoever pops it frees it.
  worker->park = nullptr;
  worker->state = ThreadProcedureContext::kEnd;
}

void ThreadManager::OnThreadExit(ThreadProcedureContext*) {
  HANDLE self = nullptr;
  // GetCurrentThread returns a pudo handle that means the calling thread wherever it is used, so
  // another thread can wait only on a real duplicate.
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return;
  }
  // Each leaving thread joins the one that left before it; Shutdown joins the last.
  HANDLE older = m_lastThread.exchange(self);
  if (!older) return;
  WaitForSingleObject(older, INFINITE);
  CloseHandle(older);
}

}  // namespace threadpool
}  // namespace omu
