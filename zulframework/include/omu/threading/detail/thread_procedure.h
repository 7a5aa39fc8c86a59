// The worker loop that every pool worker runs, and the owner's face seen by
// its workers.
//
// A worker's state word drives the loop: 3 look for work (OnTaskDone), 4 run
// the task, 1 wait for the worker's event without a limit, 2 wait at most the
// wait limit, 0 end. The owner's ITaskQueue answers set the next state. The
// launcher (thread_launcher.h) builds the context, calls ThreadProcedure on the
// worker's thread, then OnThreadExit, then destroys the context.
#pragma once

#include "omu/threading/detail/event_pool.h"
#include "omu/threading/ithread_pool_context.h"
#include "omu/tracer.h"
#include "omu/threading/detail/runnable_waitable.h"

namespace omu {
namespace threadpool {

struct ThreadProcedureContext;

// Not counted: the owner outlives its workers (its shutdown waits for them).
class ITaskQueue {
 public:
  // Once, when the worker starts; a failure ends the worker at once.
  virtual result_t AttachThread(ThreadProcedureContext* worker) = 0;
  // By a launcher, once for each worker that it failed to start.
  virtual void OnThreadStartFailed() = 0;
  // In state 3: when the worker starts and after each task.
  virtual void OnTaskDone(ThreadProcedureContext* worker) = 0;
  // When the worker's wait ended by its event.
  virtual void OnWakeUp(ParkRecord* park, ThreadProcedureContext* worker) = 0;
  // When the worker's timed wait ran out.
  virtual void OnIdleTimeout(ParkRecord* park, ThreadProcedureContext* worker) = 0;
  // By the launcher after ThreadProcedure has returned.
  virtual void OnThreadExit(ThreadProcedureContext* worker) = 0;
  virtual const char* GetName() = 0;

 protected:
  ~ITaskQueue() = default;
};

struct ThreadProcedureContext {
  enum : uint32 { kEnd = 0, kWait = 1, kWaitLimited = 2, kLookForWork = 3, kRun = 4 };

  // REQUIRES: queue not null. Takes a reference on tracer (may be null).
  ThreadProcedureContext(ITracer* tracer, ITaskQueue* queue);
  // Uninstalls the generator, frees the event, releases the counted members.
  ~ThreadProcedureContext();
  ThreadProcedureContext(const ThreadProcedureContext&) = delete;
  ThreadProcedureContext& operator=(const ThreadProcedureContext&) = delete;

  ITracer* tracer = nullptr;
  EventPool* eventPool = nullptr;
  IThreadPoolContext* generator = nullptr;
  EventHolder* event = nullptr;
  RunnableWaitable* task = nullptr;
  ITaskQueue* queue = nullptr;
  ParkRecord* park = nullptr;
  void* threadState = nullptr;
  uint32 waitLimit = 0;
  uint32 state = kLookForWork;
  // Set when AttachThread failed: the worker never reached OnTaskDone.
  bool attachFailed = false;
  // The owner's: the taken handle that counts as running, and the link of
  // the owner's list of attached workers (both under the owner's lock).
  RunnableWaitable* running = nullptr;
  ThreadProcedureContext* nextAttached = nullptr;
  ThreadProcedureContext* prevAttached = nullptr;
  bool attached = false;
  // The worker whose task runs this one, on the same thread (nested owners).
  ThreadProcedureContext* outer = nullptr;
};

void ThreadProcedure(ThreadProcedureContext* worker);

// Installs generator (counted) in the worker, ending the old one's thread
// state first; 0x80000040 (traced) when either throws.
result_t SetContextGenerator(ThreadProcedureContext* worker, IThreadPoolContext* generator);

// The worker's park record, with its event, ready to park (state 1); null when
// no event or record can be had (the owner then ends the worker).
ParkRecord* PrepareWait(ThreadProcedureContext* worker, EventPool* eventPool);

// True when the calling thread runs a worker of queue (at any nesting depth).
bool IsCallingFromWorkerOf(const ITaskQueue* queue);
// For the owner's stops and waits, which would never return from one of its
// own workers: true, after tracing message to tracer (level 300), when the
// calling thread runs a worker of queue.
bool RefuseFromOwnWorker(const ITaskQueue* queue, ITracer* tracer, const char* message);
// In OnWakeUp: when the waker handed a task over in park, moves it to the
// worker, sets it running and gives true.
bool TakeHandedOverTask(ParkRecord* park, ThreadProcedureContext* worker);
// True when the calling thread runs a task whose identity is task.
bool IsCallingFromTask(const void* task);

}  // namespace threadpool
}  // namespace omu
