/*
 * Drives a worker thread as a state machine whose decisions lie with its ITaskQueue.
 * ThreadProcedure waits or runs a task according to worker->state, then calls the queue back, and
 * the queue chooses the next state and supplies the next task. PrepareWait equips a worker with
 * the event and the record it needs to be parked, and SetContextGenerator manages its per-thread
 * state. A thread-local chain of workers lets the queues detect calls coming from their own
 * threads.
 */
#include "omu/threading/detail/thread_procedure.h"

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "omu/trace/trace.h"
#include "win32/error_codes.h"
#include "win32/event.h"
#include "win32/handle.h"
#include "win32/last_error.h"

namespace omu {
namespace threadpool {
namespace {

thread_local ThreadProcedureContext* tCurrentWorker = nullptr;

// Keeps the calling thread's chain of workers for the self-wait checks.
class CurrentWorkerScope {
 public:
  // Workers nest when a launcher runs as a task of another pool: RunWorker then starts a second
  // worker on the same thread. The chain leads from the inner pool's worker to the outer one's,
  // and the destructor restores the outer one.
  explicit CurrentWorkerScope(ThreadProcedureContext* worker) : m_worker(worker) {
    worker->outer = tCurrentWorker;
    tCurrentWorker = worker;
  }
  ~CurrentWorkerScope() { tCurrentWorker = m_worker->outer; }

 private:
  ThreadProcedureContext* const m_worker;
};

void RunTask(ThreadProcedureContext* worker) {
  if (worker->task && Failed(worker->task->Run(worker->threadState))) {
    // A failed task is logged and the worker carries on, so one bad task doesn't cost the pool a
    // thread.
    OMU_TRACE(worker->tracer, 300) << "ThreadProcedure caught an exception from the runnable task";
  }
  worker->state = ThreadProcedureContext::kLookForWork;
  worker->queue->OnTaskDone(worker);
}

void WaitLimited(ThreadProcedureContext* worker) {
  const DWORD waited = WaitForSingleObject(worker->event->event, worker->waitLimit);
  // Besides a signalled event, a failed wait whose last error converts to sOk counts as a wake-up.
  // A timeout or any other result goes to OnIdleTimeout.
  if (waited == WAIT_OBJECT_0 ||
      (waited == WAIT_FAILED && ResultFromWin32Error(GetLastError()) == sOk)) {
    worker->queue->OnWakeUp(worker->park, worker);
  } else {
    worker->queue->OnIdleTimeout(worker->park, worker);
  }
}

}  // namespace

ThreadProcedureContext::ThreadProcedureContext(ITracer* tracer_, ITaskQueue* queue_)
    : tracer(tracer_), queue(queue_) {
  if (tracer) tracer->AddRef();
}

ThreadProcedureContext::~ThreadProcedureContext() {
  // Comes first because the generator's state must be destroyed while the generator and the tracer
  // are still held. After a normal run ThreadProcedure has already done this and the call returns
  // at once; it matters when attaching failed.
  SetContextGenerator(this, nullptr);
  FreeEventHolder(event);
  if (task) task->Release();
  // A queue that gives the record away or leaves it in the parked list must clear this pointer
  // first, or the record is deleted twice.
  if (park) delete park;
  if (generator) generator->Release();
  if (eventPool) eventPool->Release();
  if (tracer) tracer->Release();
}

void ThreadProcedure(ThreadProcedureContext* worker) {
  CurrentWorkerScope scope(worker);
  if (Failed(worker->queue->AttachThread(worker))) {
    OMU_TRACE(worker->tracer, 300) << "Thread procedure of a new thread cannot be initialized.";
    worker->attachFailed = true;
    return;
  }
  while (worker->state != ThreadProcedureContext::kEnd) {
    switch (worker->state) {
      case ThreadProcedureContext::kWait:
        WaitForSingleObject(worker->event->event, INFINITE);
        worker->queue->OnWakeUp(worker->park, worker);
        break;
      case ThreadProcedureContext::kWaitLimited:
        WaitLimited(worker);
        break;
      case ThreadProcedureContext::kLookForWork:
        worker->queue->OnTaskDone(worker);
        break;
      case ThreadProcedureContext::kRun:
        RunTask(worker);
        break;
      default:
        worker->state = ThreadProcedureContext::kEnd;
        break;
    }
  }
  FreeEventHolder(worker->event);
  worker->event = nullptr;
  // The state is destroyed here, on the thread that used it and before RunWorker reports
  // OnThreadExit.
  SetContextGenerator(worker, nullptr);
}

result_t SetContextGenerator(ThreadProcedureContext* worker, IThreadPoolContext* generator) {
  if (worker->generator == generator) return sOk;
  try {
    result_t result = sOk;
    IThreadPoolContext* old = worker->generator;
    worker->generator = nullptr;
    // The old state goes before the new one is made, so the two don't exist together. If
    // destroying it reports a failure, the worker is left with no generator.
    if (old) {
      if (worker->threadState) {
        void* state = worker->threadState;
        worker->threadState = nullptr;
        result = old->DestroyThreadContext(state);
      }
      old->Release();
    }
    if (Failed(result)) return result;
    if (generator) {
      result = generator->CreateThreadContext(&worker->threadState);
      if (Failed(result)) {
        worker->threadState = nullptr;
        return result;
      }
      // Referenced after its state was created, so a generator that fails needs no clean-up and is
      // not stored.
      generator->AddRef();
      worker->generator = generator;
    }
    return sOk;
  } catch (...) {
    OMU_TRACE(worker->tracer, 300)
        << "ThreadProcedure cannot install new context generator for the thread";
    return errUnexpected;
  }
}

// Event and record are fetched at the first call and reused by later ones. Null means one of them
// could not be had, and the worker must not park.
ParkRecord* PrepareWait(ThreadProcedureContext* worker, EventPool* eventPool) {
  if (!worker->eventPool) {
    if (!eventPool) return nullptr;
    eventPool->AddRef();
    worker->eventPool = eventPool;
  }
  if (!worker->event) {
    if (Failed(worker->eventPool->TakeEvent(&worker->event))) {
      worker->event = nullptr;
      return nullptr;
    }
    // An event from the pool may still be signalled from earlier use and would end the first wait
    // at once.
    ResetEvent(worker->event->event);
  }
  if (!worker->park) {
    worker->park = worker->eventPool->TakeParkRecord();
    if (!worker->park) return nullptr;
  }
  worker->park->event = worker->event;
  worker->park->worker = worker;
  // A task left from an earlier round would be taken by TakeHandedOverTask as a new one.
  worker->park->task = nullptr;
  worker->park->state.store(ParkRecord::kParked);
  return worker->park;
}

// Walks outwards through nested workers, so a task in an inner pool is also recognised as running
// on the outer pool's thread.
bool IsCallingFromWorkerOf(const ITaskQueue* queue) {
  for (ThreadProcedureContext* worker = tCurrentWorker; worker; worker = worker->outer) {
    if (worker->queue == queue) return true;
  }
  return false;
}

bool RefuseFromOwnWorker(const ITaskQueue* queue, ITracer* tracer, const char* message) {
  if (!IsCallingFromWorkerOf(queue)) return false;
  OMU_TRACE(tracer, 300) << message;
  return true;
}

bool TakeHandedOverTask(ParkRecord* park, ThreadProcedureContext* worker) {
  if (!park->task) return false;
  worker->task = park->task;
  // The reference moves to the worker with the pointer, so no count changes.
  park->task = nullptr;
  worker->state = ThreadProcedureContext::kRun;
  return true;
}

bool IsCallingFromTask(const void* task) {
  for (ThreadProcedureContext* worker = tCurrentWorker; worker; worker = worker->outer) {
    // The state test matters because a worker can hold a task that is not running, for instance
    // before it starts.
    if (worker->task && worker->task->Key() == task &&
        worker->task->State() == RunnableWaitable::kRunning) {
      return true;
    }
  }
  return false;
}

}  // namespace threadpool
}  // namespace omu

