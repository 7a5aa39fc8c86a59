// WorkerPool: the task-pool side shared by the priority pool, the
// first-in-first-out pool and the thread provider: accepting a task (straight
// to a parked worker, or into the pending list with a new worker when allowed),
// and the answers to the pool's workers (look for work, park, wake, idle
// timeout, failed starts).
//
// The task counter counts every accepted task not yet finished plus every
// worker start whose worker has not yet looked for work; WaitIdle waits for 0.
// The pool's own subclass sets the limits, the launcher and its policy.
//
// While every worker exists and none is parked, a task that needs no check
// against the others goes into the inbox without the pool's lock; whoever
// next takes the lock moves the inbox into the pending list, in arrival
// order, before it looks at that list. A producer that finds, after queuing
// there, a worker parked or missing, or the pool stopping, settles its task
// under the lock; a worker gives up (parks, ends) only after it has looked at
// the inbox once more.
#pragma once

#include <atomic>

#include "omu/threading/irunnable.h"
#include "omu/tracer.h"
#include "omu/threading/detail/task_inbox.h"
#include "omu/threading/detail/thread_cache.h"

namespace omu {
namespace threadpool {

class WorkerPool : public ThreadCache, public ITaskQueue {
 public:
  struct Policy {
    const char* name;
    // Taken handles stay findable as running until their worker is done.
    bool keepsRunningList;
    // Pending tasks are ordered by priority (else first in, first out).
    bool ordered;
    // A task that finds no parked worker and may start none is refused with
    // 0x8000006c and the task counter has no limit (the thread provider).
    bool refusesWithoutWorker;
    // An idle worker ends at once while the worker count is above the minimum
    // and parks without a time limit otherwise (the thread provider).
    bool endsAboveMinimum;
  };

  explicit WorkerPool(const Policy& policy) : m_policy(policy) {}

  // The four limits; the pool's lock guards writers.
  void SetLimits(uint32 minimumThreads, uint32 maximumThreads, uint32 taskLimit,
                 uint32 idleTimeout);
  uint32 MinimumThreads() const { return m_minimum.load(); }
  uint32 MaximumThreads() const { return m_maximum.load(); }
  uint32 TaskLimit() const { return m_taskLimit.load(); }
  uint32 IdleTimeout() const { return m_idleTimeout.load(); }

  // Prepares the cache (taking eventPool, counted, or making one) and a
  // launcher that runs this pool's workers on threads borrowed from parent.
  // REQUIRES: called once, before the first worker starts.
  result_t InitWorkers(IServiceLocator* locator, EventPool* eventPool, IThreadProvider* parent);

  // The thread-context generator installed in every worker (counted; may be
  // null); REQUIRES: set before the first worker starts.
  void SetGenerator(IThreadPoolContext* generator);

  // Accepts a task. 0 or, for a unique task found pending or running, 1 (not
  // queued); 0x8000006c at the task limit or when no worker could start;
  // 0x8000006a once stopping; 0x80000041 out of memory. *handle (when not
  // null) receives the handle's creation reference, null after a failure.
  result_t Submit(IRunnable* task, int32 priority, bool unique, RunnableWaitable** handle);

  // Adds count workers and start units and starts them as a chain; unless
  // async, waits until they have looked for work and gives 0x8000006c when
  // one could not start.
  result_t StartWorkers(uint32 count, bool async);

  // REQUIRES: the lock held. A pending (not cancelled) handle of task, else
  // one that a worker has taken; with a reference added; null when none.
  RunnableWaitable* FindTaskLocked(const void* task, bool* running);

  // Cancels every pending task and gives back its counter unit.
  void CancelAll();

  // ITaskQueue.
  result_t AttachThread(ThreadProcedureContext* worker) override;
  void OnThreadStartFailed() override;
  void OnTaskDone(ThreadProcedureContext* worker) override;
  void OnWakeUp(ParkRecord* park, ThreadProcedureContext* worker) override;
  void OnIdleTimeout(ParkRecord* park, ThreadProcedureContext* worker) override;
  void OnThreadExit(ThreadProcedureContext* worker) override;
  const char* GetName() override { return m_policy.name; }

 protected:
  ~WorkerPool();
  // Called when a worker parks, with its thread state.
  virtual void OnWorkerIdle(void*) {}

 private:
  enum class Next { kRun, kPark, kEnd };

  bool TryAddWorker(bool* hadWorkers);
  // REQUIRES (all three): the lock held.
  // The list takes over one of the caller's references.
  void InsertPending(RunnableWaitable* handle);
  // Moves the inbox into the pending list.
  void DrainInbox();
  // What a worker that has looked for work does next: run *taken, park on
  // park (null: it cannot park) or end (its worker count already given back).
  Next NextStep(ParkRecord* park, bool mayLowerCount, uint32* dropped, RunnableWaitable** taken);

  // True when a task may go into the inbox: every worker exists, none is parked.
  bool QueuesWithoutLock() const;
  // After an inbox push that found the pool no longer in that state: under
  // the lock, refuses the task when stopping, else wakes a parked worker or
  // starts one. The result as for Submit.
  result_t SettleQueued(RunnableWaitable* handle, RunnableWaitable** out);
  // After the lock: runs a new worker for handle, which is pending; the
  // result as for Submit.
  result_t StartWorkerFor(RunnableWaitable* handle, ThreadLauncher* launcher, bool hadWorkers,
                          RunnableWaitable** out);
  // After the lock: the parked worker's next state by the worker count.
  void SetParkedState(ThreadProcedureContext* worker);
  // REQUIRES: the worker count already given back.
  void EndWorker(ThreadProcedureContext* worker);
  // After the lock: the worker's state for next.
  void Continue(ThreadProcedureContext* worker, Next next, RunnableWaitable* taken, bool idle);
  // Provider rule, under the lock: lowers the worker count when it is above
  // the minimum; true when it did.
  bool LowerIdleWorkerCount();

  // Under the lock: the workers whose taken handles count as running.
  void Attach(ThreadProcedureContext* worker);
  void Detach(ThreadProcedureContext* worker);

  static constexpr int kIdleSpins = 200;

  const Policy m_policy;
  std::atomic<uint32> m_minimum{0};
  std::atomic<uint32> m_maximum{8};
  std::atomic<uint32> m_taskLimit{0x1000000};
  std::atomic<uint32> m_idleTimeout{0};
  IThreadPoolContext* m_generator = nullptr;
  ThreadProcedureContext* m_attached = nullptr;
  TaskInbox m_inbox;
};

}  // namespace threadpool
}  // namespace omu
