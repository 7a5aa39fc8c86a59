/*
 * Runs tasks on a bounded set of workers, fed by a pending list under Lock() and an inbox that
 * producers fill without it. Submit hands a task to a parked worker, starts a new worker or
 * queues; workers return through OnTaskDone and OnWakeUp, where NextStep chooses to run, park or
 * end. taskCounter holds one unit for each accepted task and each starting worker, to be given
 * back exactly once. Producers queue first and then check the workers, while workers park or leave
 * the count first and then check the inbox, so one side notices the other. Limits, launcher and
 * generator are set before StartWorkers.
 */
#include "omu/threading/detail/worker_pool.h"

#include "omu/result_codes.h"

namespace omu {
namespace threadpool {
namespace {

// A task accepted: hands out the handle or drops the accepting call's reference.
result_t Accepted(RunnableWaitable* handle, RunnableWaitable** out) {
  if (out) {
    *out = handle;
  } else {
    handle->Release();
  }
  return sOk;
}

}  // namespace

WorkerPool::~WorkerPool() {
  StopAllThreads();
  // What producers left in the inbox is cancelled with the pending list.
  {
    sync::CriticalSectionGuard guard(Lock());
    DrainInbox();
  }
  if (m_generator) m_generator->Release();
}

void WorkerPool::SetLimits(uint32 minimumThreads, uint32 maximumThreads, uint32 taskLimit,
                           uint32 idleTimeout) {
  m_minimum.store(minimumThreads);
  m_maximum.store(maximumThreads);
  m_taskLimit.store(taskLimit);
  m_idleTimeout.store(idleTimeout);
}

result_t WorkerPool::InitWorkers(IServiceLocator* locator, EventPool* eventPool,
                                 IThreadProvider* parent) {
  const result_t initialised = InitCache(eventPool);
  if (Failed(initialised)) return initialised;
  ThreadLauncher* launcher = nullptr;
  const result_t created = CreateThreadLauncherRunnable(locator, this, parent, &launcher);
  if (Failed(created)) return created;
  SetLauncher(launcher);
  return sOk;
}

// The new generator is referenced before the old one is released, so passing the same object again
// does not free it. Null clears it.
void WorkerPool::SetGenerator(IThreadPoolContext* generator) {
  if (generator) generator->AddRef();
  IThreadPoolContext* old = m_generator;
  m_generator = generator;
  if (old) old->Release();
}

// Reserves a place in workerCount before a thread exists. hadWorkers tells whether others were
// counted before: going from 0 to 1 gives false, from 3 to 4 gives true. StartWorkerFor uses it to
// judge whether a queued task can still run if the start fails.
bool WorkerPool::TryAddWorker(bool* hadWorkers) {
  const uint32 maximum = m_maximum.load();
  uint32 count = workerCount.load();
  while (count < maximum) {
    if (workerCount.compare_exchange_weak(count, count + 1)) {
      *hadWorkers = count > 0;
      return true;
    }
  }
  *hadWorkers = count > 0;
  return false;
}

void WorkerPool::InsertPending(RunnableWaitable* handle) {
  if (m_policy.ordered) {
    pending.InsertByPriority(handle);
  } else {
    pending.PushBack(handle);
  }
}

// Needs the lock, as it changes the pending list. Those who search, pop or cancel call it first,
// or they would miss tasks still in the inbox.
void WorkerPool::DrainInbox() {
  RunnableWaitable* chain = m_inbox.TakeAll();
  if (!chain) return;
  if (m_policy.ordered) {
    pending.InsertAllByPriority(chain);
  } else {
    pending.AppendAll(chain);
  }
}

// Called with the lock held. The pending list is searched before the running tasks of attached
// workers, and the result carries an added reference that the caller must release.
RunnableWaitable* WorkerPool::FindTaskLocked(const void* task, bool* running) {
  DrainInbox();
  // A cancelled handle still waiting to be dropped is not the task any more.
  RunnableWaitable* found =
      pending.FindIf([&](RunnableWaitable* h) { return h->Key() == task && !h->IsCancelled(); });
  *running = false;
  for (ThreadProcedureContext* worker = m_attached; !found && worker;
       worker = worker->nextAttached) {
    if (worker->running && worker->running->Key() == task) {
      found = worker->running;
      *running = true;
    }
  }
  if (found) found->AddRef();
  return found;
}

void WorkerPool::CancelAll() {
  {
    sync::CriticalSectionGuard guard(Lock());
    DrainInbox();
  }
  // Each entry taken from the list still owns a counter unit, including those cancelled earlier,
  // so the number removed is the number to give back. Running tasks are not touched.
  taskCounter.Decrement(CancelAllPending());
}

// True when there is nobody to wake and no room for another worker, so a task can only wait for a
// busy worker, which empties the inbox before it parks or ends.
bool WorkerPool::QueuesWithoutLock() const {
  return !m_policy.refusesWithoutWorker && !Stopping() && Launcher() && ParkedCount() == 0 &&
         workerCount.load() >= m_maximum.load();
}

result_t WorkerPool::Submit(IRunnable* task, int32 priority, bool unique,
                            RunnableWaitable** out) {
  if (out) *out = nullptr;
  if (m_policy.refusesWithoutWorker) {
    // Under this policy the number of workers is the bound, not the task limit, so the unit is
    // added without a check.
    taskCounter.Add(1);
  } else if (!taskCounter.TryReserve(m_taskLimit.load())) {
    return errInsufficientResources;
  }
  RunnableWaitable* handle = RunnableWaitable::Create(task, priority);
  if (!handle) {
    taskCounter.Decrement(1);
    return errOutOfMemory;
  }
  // The creation reference passes to the inbox or the pending list; this call
  // keeps one more while it still uses the handle or hands it out.
  handle->AddRef();
  // A unique task has to be compared with the queued and running ones, which needs the lock.
  if (!unique && QueuesWithoutLock()) {
    m_inbox.Push(handle);
    // Checked again after the push: a worker may have parked or left in between, after its last
    // look at the inbox. SettleQueued then finds the task somebody to run it.
    if (QueuesWithoutLock()) return Accepted(handle, out);
    return SettleQueued(handle, out);
  }
  result_t refusal = sOk;
  ParkRecord* parked = nullptr;
  ThreadLauncher* launcher = nullptr;
  bool hadWorkers = false;
  {
    sync::CriticalSectionGuard guard(Lock());
    DrainInbox();
    bool running = false;
    RunnableWaitable* same = nullptr;
    if (Stopping()) {
      refusal = errInvalidState;
    } else if (!Launcher()) {
      refusal = errNotInitialized;
    } else if (unique && (same = FindTaskLocked(task, &running)) != nullptr) {
      same->Release();
      refusal = sFalse;
    } else if ((parked = TakeParkedThread()) != nullptr) {
      handle->TryTake();
      // Set under the lock, so a search by FindTaskLocked finds the task before the worker has
      // even woken.
      if (m_policy.keepsRunningList) parked->worker->running = handle;
    } else {
      if (TryAddWorker(&hadWorkers)) {
        launcher = Launcher();
        // Keeps the launcher alive after the lock is released, when a stop may drop the cache's
        // reference.
        launcher->AddRefLauncher();
      } else if (m_policy.refusesWithoutWorker) {
        refusal = errInsufficientResources;
      }
      // Queued before the thread is started, so the new worker finds it on its first look. At the
      // maximum, the task waits here for a busy worker.
      if (refusal == sOk) InsertPending(handle);
    }
  }
  if (refusal != sOk) {
    // One release for the creation reference, which was never passed on, and one for this call's
    // own.
    handle->Release();
    handle->Release();
    taskCounter.Decrement(1);
    return refusal;
  }
  if (parked) {
    // The creation reference passes to the worker.
    parked->HandOver(handle);
    return Accepted(handle, out);
  }
  if (launcher) return StartWorkerFor(handle, launcher, hadWorkers, out);
  return Accepted(handle, out);
}

// Repairs the choice made without the lock, once the task is already in the inbox. From then on
// the queue owns the creation reference, and any worker may take the task at any moment.
result_t WorkerPool::SettleQueued(RunnableWaitable* handle, RunnableWaitable** out) {
  bool refused = false;
  ParkRecord* parked = nullptr;
  RunnableWaitable* handed = nullptr;
  ThreadLauncher* launcher = nullptr;
  bool hadWorkers = false;
  uint32 dropped = 0;
  {
    sync::CriticalSectionGuard guard(Lock());
    DrainInbox();
    if (Stopping()) {
      // No worker may look at the list again: take the task back, unless one
      // has taken it already.
      refused = RemovePending(handle);
    } else if ((parked = TakeParkedThread()) != nullptr) {
      // Takes the front of the list, which need not be the task just queued; that one then waits
      // its turn behind it.
      handed = PopPending(&dropped);
      if (handed && m_policy.keepsRunningList) parked->worker->running = handed;
    } else if (TryAddWorker(&hadWorkers)) {
      launcher = Launcher();
      launcher->AddRefLauncher();
    }
  }
  taskCounter.Decrement(dropped);
  if (refused) {
    // RemovePending released the queue's reference; this is the one kept by Submit.
    handle->Release();
    taskCounter.Decrement(1);
    return errInvalidState;
  }
  if (handed) {
    parked->HandOver(handed);
  } else if (parked) {
    // The worker was claimed but other workers emptied the list first. It must still be woken,
    // because nobody else can claim it now; it looks for work and parks again.
    parked->Wake();
  }
  if (launcher) return StartWorkerFor(handle, launcher, hadWorkers, out);
  return Accepted(handle, out);
}

// Uses up the launcher reference taken under the lock. A failed start is reported only if the task
// has nobody left to run it; with other workers counted, it stays queued and the call succeeds.
result_t WorkerPool::StartWorkerFor(RunnableWaitable* handle, ThreadLauncher* launcher,
                                    bool hadWorkers, RunnableWaitable** out) {
  result_t result = sOk;
  taskCounter.Add(1);  // the new worker's start unit
  const result_t started = launcher->StartWorker();
  launcher->ReleaseLauncher();
  if (Failed(started)) {
    workerCount.fetch_sub(1);
    taskCounter.Decrement(1);
    // If Cancel fails, the task has been taken already and counts as accepted. If it succeeds but
    // the handle is no longer listed, whoever popped it also returns its counter unit.
    if (!hadWorkers && Succeeded(handle->Cancel())) {
      // Nobody will run it: take it out of the list with its counter unit.
      bool removed = false;
      {
        sync::CriticalSectionGuard guard(Lock());
        removed = RemovePending(handle);
      }
      if (removed) taskCounter.Decrement(1);
      result = m_policy.refusesWithoutWorker ? started : errInsufficientResources;
    }
  }
  if (Failed(result)) {
    handle->Release();
    return result;
  }
  return Accepted(handle, out);
}

// Units and worker places for all threads are added in advance, so the counter cannot touch zero
// between two starts. For a count of 4, one thread is started here and 3 are left to the launcher.
result_t WorkerPool::StartWorkers(uint32 count, bool async) {
  if (count == 0) return sOk;
  const uint32 failedBefore = failedStarts.load();
  taskCounter.Add(count);
  workerCount.fetch_add(count);
  Launcher()->SetThreadsToStart(count - 1);
  const result_t started = Launcher()->StartWorker();
  // The first start failed, so the whole count is taken back and the launcher is told to start no
  // more.
  if (Failed(started)) {
    Launcher()->SetThreadsToStart(0);
    workerCount.fetch_sub(count);
    taskCounter.Decrement(count);
    return started;
  }
  if (async) return started;
  // Reaches zero once each new worker has given back its start unit, either by its first look for
  // work or through OnThreadStartFailed. A change in failedStarts shows that some did not come up.
  taskCounter.WaitZero();
  return failedStarts.load() != failedBefore ? errInsufficientResources : sOk;
}

result_t WorkerPool::AttachThread(ThreadProcedureContext* worker) {
  const result_t installed = SetContextGenerator(worker, m_generator);
  if (Succeeded(installed) && m_policy.keepsRunningList) {
    sync::CriticalSectionGuard guard(Lock());
    Attach(worker);
  }
  return installed;
}

void WorkerPool::Attach(ThreadProcedureContext* worker) {
  worker->prevAttached = nullptr;
  worker->nextAttached = m_attached;
  if (m_attached) m_attached->prevAttached = worker;
  m_attached = worker;
  worker->attached = true;
}

// Needs the lock. A worker without a predecessor is the head of the list, so m_attached moves on
// to its successor.
void WorkerPool::Detach(ThreadProcedureContext* worker) {
  if (!worker->attached) return;
  if (worker->prevAttached) {
    worker->prevAttached->nextAttached = worker->nextAttached;
  } else {
    m_attached = worker->nextAttached;
  }
  if (worker->nextAttached) worker->nextAttached->prevAttached = worker->prevAttached;
  worker->attached = false;
  worker->running = nullptr;
}

void WorkerPool::OnThreadStartFailed() {
  failedStarts.fetch_add(1);
  workerCount.fetch_sub(1);
  taskCounter.Decrement(1);
}

void WorkerPool::OnThreadExit(ThreadProcedureContext* worker) {
  if (worker->attached) {
    sync::CriticalSectionGuard guard(Lock());
    Detach(worker);
  }
  // A worker whose attach failed never looked for work: give its counts back.
  if (worker->attachFailed) OnThreadStartFailed();
}

// The compare and exchange keeps several idle workers from going below the minimum together: with
// a minimum of 2 and a count of 3, one succeeds and the next sees 2 and stays.
bool WorkerPool::LowerIdleWorkerCount() {
  const uint32 minimum = m_minimum.load();
  uint32 count = workerCount.load();
  while (count > minimum) {
    if (workerCount.compare_exchange_weak(count, count - 1)) return true;
  }
  return false;
}

void WorkerPool::SetParkedState(ThreadProcedureContext* worker) {
  // Workers within the minimum wait without a limit. With endsAboveMinimum the surplus ones leave
  // in NextStep right after a task, so no idle limit is needed either.
  if (m_policy.endsAboveMinimum || workerCount.load() <= m_minimum.load()) {
    worker->state = ThreadProcedureContext::kWait;
  } else {
    worker->waitLimit = m_idleTimeout.load();
    worker->state = ThreadProcedureContext::kWaitLimited;
  }
}

// Does not touch workerCount, which NextStep has already lowered by the time it returns kEnd.
void WorkerPool::EndWorker(ThreadProcedureContext* worker) {
  GetEventPool()->GiveParkRecord(worker->park);
  worker->park = nullptr;
  worker->state = ThreadProcedureContext::kEnd;
}

// Runs with the lock held and settles both the count and the parked list before it returns. Queued
// work comes first, even during a stop. A null park means the worker cannot wait, so it ends if
// there is nothing to run. Dropped units add up over the rounds and are left for the caller to
// give back.
WorkerPool::Next WorkerPool::NextStep(ParkRecord* park, bool mayLowerCount, uint32* dropped,
                                      RunnableWaitable** taken) {
  for (;;) {
    DrainInbox();
    *taken = PopPending(dropped);
    if (*taken) return Next::kRun;
    if (Stopping()) {
      // A producer that found the flag clear after queuing queued before this
      // look; one that queues later sees the flag and settles itself.
      if (!m_inbox.Empty()) continue;
      workerCount.fetch_sub(1);
      return Next::kEnd;
    }
    const bool lowered = park && mayLowerCount && LowerIdleWorkerCount();
    if (park && !lowered) {
      park->state.store(ParkRecord::kParked);
      Park(park);
      // Looked at after parking: a producer that checked before the record was listed saw no
      // parked worker and only queued. Finding its task here, the worker leaves the list and
      // starts over.
      if (m_inbox.Empty()) return Next::kPark;
      Unpark(park);
      continue;
    }
    // LowerIdleWorkerCount has already taken this worker out of the count if lowered is true;
    // otherwise it happens here, so the count drops once.
    if (!lowered) workerCount.fetch_sub(1);
    if (m_inbox.Empty()) return Next::kEnd;
    // Queued by a producer that still counted this worker.
    workerCount.fetch_add(1);
  }
}

void WorkerPool::Continue(ThreadProcedureContext* worker, Next next, RunnableWaitable* taken,
                          bool idle) {
  switch (next) {
    case Next::kRun:
      worker->task = taken;
      worker->state = ThreadProcedureContext::kRun;
      break;
    case Next::kPark:
      // Reported only on the way from a finished task into waiting, not when a woken worker finds
      // nothing and parks again.
      if (idle) OnWorkerIdle(worker->threadState);
      SetParkedState(worker);
      break;
    case Next::kEnd:
      EndWorker(worker);
      break;
  }
}

void WorkerPool::OnTaskDone(ThreadProcedureContext* worker) {
  ParkRecord* park = PrepareWait(worker, GetEventPool());
  RunnableWaitable* previous = worker->task;
  worker->task = nullptr;
  uint32 dropped = 0;
  RunnableWaitable* taken = nullptr;
  {
    sync::CriticalSectionGuard guard(Lock());
    DrainInbox();
    taken = PopPending(&dropped);
    // The previous handle stops counting as running; a taken one starts.
    worker->running = taken;
  }
  // One unit for the finished task, or for the worker's start if there was none, plus the dropped
  // ones. The count falls before SignalDone, so a caller waiting on the handle finds the place
  // free; waiters for zero are signalled only after the handle.
  const bool zero = taskCounter.SubtractQuietly(dropped + 1);
  if (previous) {
    previous->SignalDone();
    previous->Release();
  }
  if (zero) taskCounter.SignalIfZero();
  Next next = Next::kRun;
  if (!taken) {
    if (park && !Stopping()) {
      // Work that arrives within a moment is taken without parking: a park
      // and its wake-up cost two trips through the kernel.
      for (int i = 0; i < kIdleSpins && pending.SizeHint() == 0 && m_inbox.Empty() && !Stopping();
           ++i) {
        __builtin_ia32_pause();
      }
    }
    dropped = 0;
    {
      sync::CriticalSectionGuard guard(Lock());
      next = NextStep(park, m_policy.endsAboveMinimum, &dropped, &taken);
      worker->running = taken;
    }
    taskCounter.Decrement(dropped);
  }
  Continue(worker, next, taken, true);
}

void WorkerPool::OnWakeUp(ParkRecord* park, ThreadProcedureContext* worker) {
  if (TakeHandedOverTask(park, worker)) return;
  uint32 dropped = 0;
  RunnableWaitable* taken = nullptr;
  Next next = Next::kEnd;
  {
    sync::CriticalSectionGuard guard(Lock());
    // With false, a woken worker is not ended as surplus: it runs, parks again, or ends because of
    // a stop.
    next = NextStep(park, false, &dropped, &taken);
    worker->running = taken;
  }
  taskCounter.Decrement(dropped);
  Continue(worker, next, taken, false);
}

void WorkerPool::OnIdleTimeout(ParkRecord* park, ThreadProcedureContext* worker) {
  sync::CriticalSectionGuard guard(Lock());
  // Holds for the early returns below: a worker needed for the minimum waits on without a limit,
  // and a claimed one waits for its wake-up.
  worker->state = ThreadProcedureContext::kWait;
  if (!Stopping()) {
    // The count is lowered before the record is given up, so the minimum is checked first; a claim
    // that got there earlier makes it go up again.
    if (!LowerIdleWorkerCount()) return;
    if (!GiveUpParked(park)) {
      workerCount.fetch_add(1);  // claimed meanwhile: the wake-up is on its way
      return;
    }
  } else {
    // During a stop the minimum no longer matters, so the count falls without that check.
    if (!GiveUpParked(park)) return;
    workerCount.fetch_sub(1);
  }
  // The dead record stays in the parked list; whoever pops it frees it.
  worker->park = nullptr;
  worker->state = ThreadProcedureContext::kEnd;
}

}  // namespace threadpool
}  // namespace omu
