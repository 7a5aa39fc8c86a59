/*
 * Offers a task pool that callers set up by parameters and then address by the task pointer
 * itself. Init or Construct checks the limits, finds the IThreadManager through the service
 * locator and connects the inherited worker pool to it as the source of threads. Adding, finding
 * and cancelling tasks is refused until the state is kRunning. Tasks go through Submit, and the
 * waiting calls look up a task's handle or wait for taskCounter to reach zero. Calls that would
 * make a worker wait for itself are refused.
 */
#include "omu/threading/thread_pool.h"

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/threading/fs_redirection_contexts.h"
#include "omu/threading/ithread_manager.h"
#include "omu/threading/thread_pool1_context_generator.h"
#include "omu/trace/trace.h"

namespace omu {
namespace services {
namespace {

constexpr uint32 kMostTasks = 0x1000000;
constexpr threadpool::WorkerPool::Policy kPool1Policy = {"ThreadPool1", true, true, false, false};

}  // namespace

using threadpool::RunnableWaitable;

ThreadPool::ThreadPool(IServiceLocator* locator)
    : ObjectRootEx(locator), WorkerPool(kPool1Policy) {}

// Workers call back into this object, so they are stopped before its members are destroyed.
ThreadPool::~ThreadPool() { StopAllThreads(); }

result_t ThreadPool::ValidateAndSetParams(const ThreadPoolParams& params) {
  // 0xFFFFFFFF asks for the longest queue and is replaced before the range check, which would
  // otherwise reject it.
  const uint32 queue = params.TasksQueueMaxLen == 0xFFFFFFFFu ? kMostTasks : params.TasksQueueMaxLen;
  if (params.AllowTerminating || params.MaximumThreads < params.MinimumThreads ||
      params.MaximumThreads == 0 || params.MaximumThreads > kMostTasks || queue > kMostTasks) {
    return errInvalidArgument;
  }
  // The limit covers running as well as queued tasks: a queue of 100 with 8 threads gives 108. A
  // queue of 0x1000000 with 8 threads exceeds the cap and is cut back to 0x1000000.
  const uint64 limit = uint64(queue) + params.MaximumThreads;
  SetLimits(params.MinimumThreads, params.MaximumThreads,
            static_cast<uint32>(limit < kMostTasks ? limit : kMostTasks), params.MaxIdleTimeout);
  m_defaultPriority.store(params.DefaultThreadPriority);
  return sOk;
}

result_t ThreadPool::Init(const ThreadPoolParams* params, ITPThreadContext* context) {
  uint32 expected = kCreated;
  // Just one caller can move the state on from kCreated; later or concurrent calls get
  // errInvalidState. A failed Init ends in kFailed, so the same object can't be initialised again.
  if (!m_state.compare_exchange_strong(expected, kInitialising)) return errInvalidState;
  const result_t result = InitSteps(params, context);
  m_state.store(Failed(result) ? kFailed : kRunning);
  return result;
}

result_t ThreadPool::InitSteps(const ThreadPoolParams* params, ITPThreadContext* context) {
  // Without params the limits stay as they are and validation is skipped.
  if (params) {
    const result_t valid = ValidateAndSetParams(*params);
    if (Failed(valid)) return valid;
  }
  IThreadManager* manager = nullptr;
  const result_t found = GetServiceLocator()->GetInterface(
      OMU_UUID_OF(IThreadManager), OMU_SERVICEKEY_ANY, reinterpret_cast<void**>(&manager));
  if (Failed(found)) return found;
  if (!manager) return errNoInterface;
  objptr_t<IThreadManager> managerRef;
  // GetInterface handed over a reference, and managerRef takes it without adding another, so it is
  // released on every path out of here.
  managerRef.Attach(manager);
  m_context = context;
  if (context) {
    ThreadPool1ContextGenerator* generator = nullptr;
    const result_t created =
        Object<ThreadPool1ContextGenerator, LocatorObjectFactory>::CreateInstance(
            GetServiceLocator(), &generator);
    if (Failed(created)) return created;
    generator->SetContext(context);
    SetGenerator(generator);
    generator->Release();
  }
  return InitWorkers(GetServiceLocator(), nullptr, manager);
}

result_t ThreadPool::Construct(const ThreadPoolParams* params) {
  return Init(params, &ThreadpoolContextNoWow64FsRedirection::Instance());
}

result_t ThreadPool::GetParams(ThreadPoolParams* out) {
  if (!out) return errInvalidArgument;
  out->MinimumThreads = MinimumThreads();
  out->MaximumThreads = MaximumThreads();
  out->DefaultThreadPriority = m_defaultPriority.load();
  // ValidateAndSetParams refuses parameters that allow terminating, so this is false for any
  // settings in force. The two timeouts below are not stored and read back as 0.
  out->AllowTerminating = false;
  out->TerminateTimeout = 0;
  out->YieldTimeout = 0;
  out->TasksQueueMaxLen = TaskLimit();
  out->MaxIdleTimeout = IdleTimeout();
  return sOk;
}

result_t ThreadPool::SetParams(const ThreadPoolParams* params) {
  if (!params) return errInvalidArgument;
  if (!IsRunning()) return errNotInitialized;
  // The lock keeps two callers from mixing their limits and priority. Invalid parameters leave the
  // current ones untouched, as checking comes before the first store.
  sync::CriticalSectionGuard guard(Lock());
  return ValidateAndSetParams(*params);
}

result_t ThreadPool::AddTask(IRunnable* task, int32 priority) {
  if (!task) return errInvalidArgument;
  if (!IsRunning()) return errNotInitialized;
  return Submit(task, priority, false, nullptr);
}

// Differs from AddTask in the third argument to Submit.
result_t ThreadPool::AddTaskUnique(IRunnable* task, int32 priority) {
  if (!task) return errInvalidArgument;
  if (!IsRunning()) return errNotInitialized;
  return Submit(task, priority, true, nullptr);
}

// A handle returned from here carries a reference that the caller must release; null means the
// task was not found.
RunnableWaitable* ThreadPool::FindTask(IRunnable* task, bool* running) {
  sync::CriticalSectionGuard guard(Lock());
  return FindTaskLocked(task, running);
}

bool ThreadPool::RefuseSelfWait(const char* operation) {
  if (!threadpool::IsCallingFromWorkerOf(this)) return false;
  OMU_TRACE(GetTracer(), 300) << "ThreadPool1::" << operation
                              << " called from one of its own tasks would never return";
  return true;
}

result_t ThreadPool::WaitTask(IRunnable* task) {
  if (!task) return errInvalidArgument;
  if (!IsRunning()) return errNotInitialized;
  // The task can't finish while it waits for itself. Other tasks of this pool may still wait for
  // it.
  if (threadpool::IsCallingFromTask(task)) {
    OMU_TRACE(GetTracer(), 300) << "ThreadPool1::WaitTask called from the task it waits for";
    return errInvalidState;
  }
  bool running = false;
  RunnableWaitable* handle = FindTask(task, &running);
  // A task that is not found counts as finished, so there is nothing to wait for.
  if (!handle) return sOk;
  handle->Wait();
  handle->Release();
  return sOk;
}

result_t ThreadPool::CancelTask(IRunnable* task) {
  if (!task) return errInvalidArgument;
  if (!IsRunning()) return errNotInitialized;
  bool running = false;
  RunnableWaitable* handle = FindTask(task, &running);
  if (!handle) return sFalse;
  // The task may have started or ended since FindTask dropped the lock. Cancel then decides, and a
  // failure is reported as sFalse rather than as an error.
  const result_t cancelled = handle->Cancel();
  handle->Release();
  return Succeeded(cancelled) ? sOk : sFalse;
}

// Yields 2 when the task is not found, 1 when it is running and 0 when it is found but not
// running. The answer can be out of date on return, since the lock is released before.
result_t ThreadPool::GetTaskState(IRunnable* task, uint32* state) {
  if (!task || !state) return errInvalidArgument;
  if (!IsRunning()) return errNotInitialized;
  bool running = false;
  RunnableWaitable* handle = FindTask(task, &running);
  *state = !handle ? 2 : running ? 1 : 0;
  if (handle) handle->Release();
  return sOk;
}

result_t ThreadPool::WaitIdle() {
  if (!IsRunning()) return errNotInitialized;
  if (RefuseSelfWait("WaitIdle")) return errInvalidState;
  taskCounter.WaitZero();
  return sOk;
}

result_t ThreadPool::CancelAllAndWait() {
  if (!IsRunning()) return errNotInitialized;
  if (RefuseSelfWait("CancelAllAndWait")) return errInvalidState;
  CancelAll();
  taskCounter.WaitZero();
  return sOk;
}

result_t ThreadPool::Shutdown() {
  // No check for kRunning here, so a pool that was not initialised or failed to initialise can be
  // shut down too.
  if (RefuseSelfWait("Shutdown")) return errInvalidState;
  StopAllThreads();
  return sOk;
}

void ThreadPool::OnWorkerIdle(void* threadState) {
  if (m_context) m_context->OnIdle(threadState);
}

}  // namespace services
}  // namespace omu
