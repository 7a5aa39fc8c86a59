/*
 * Starts worker threads one after another and carries them through their life. A worker first
 * calls StartChain to start the next one, then serves the queue in ThreadProcedure and reports
 * OnThreadExit. The two launchers differ in where threads come from: ThreadLauncherSystem makes
 * operating system threads and counts its own references, while ThreadLauncherRunnableImpl submits
 * itself to an IThreadProvider. Both call CallAllThreadsGone at the end of their own life.
 */
#include "omu/threading/detail/thread_launcher.h"

#include <cstdint>
#include <new>

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/handle.h"
#include "win32/thread.h"

namespace omu {
namespace threadpool {

void ThreadLauncher::RunWorker(IServiceLocator* locator) {
  if (!m_queue) return;
  ITracer* tracer = nullptr;
  if (locator &&
      Failed(locator->GetInterface(OMU_UUID_OF(ITracer), OMU_SERVICEKEY_ANY,
                                   reinterpret_cast<void**>(&tracer)))) {
    tracer = nullptr;
  }
  {
    ThreadProcedureContext worker(tracer, m_queue);
    StartChain();
    ThreadProcedure(&worker);
    m_queue->OnThreadExit(&worker);
  }
  if (tracer) tracer->Release();
}

// Example with m_toStart at 3: the compare-exchange makes it 2 and StartWorker runs. If that
// fails, exchange(0) takes the remaining 2, and the loop, which includes i == left, reports 3
// failures: this worker and the 2 behind it.
void ThreadLauncher::StartChain() {
  uint32 toStart = m_toStart.load();
  while (toStart > 0) {
    if (!m_toStart.compare_exchange_weak(toStart, toStart - 1)) continue;
    if (Succeeded(StartWorker())) return;
    // This worker and every one after it will not start.
    const uint32 left = m_toStart.exchange(0);
    for (uint32 i = 0; i <= left; ++i) m_queue->OnThreadStartFailed();
    return;
  }
}

ThreadLauncherSystem* ThreadLauncherSystem::Create(IServiceLocator* locator, ITaskQueue* queue) {
  return new (std::nothrow) ThreadLauncherSystem(locator, queue);
}

ThreadLauncherSystem::ThreadLauncherSystem(IServiceLocator* locator, ITaskQueue* queue)
    : m_locator(locator) {
  m_queue = queue;
  if (m_locator) m_locator->AddRef();
}

ThreadLauncherSystem::~ThreadLauncherSystem() {
  if (m_locator) m_locator->Release();
}

void ThreadLauncherSystem::ReleaseLauncher() {
  if (m_refs.fetch_sub(1) != 1) return;
  CallAllThreadsGone();
  delete this;
}

result_t ThreadLauncherSystem::StartWorker() {
  // The new thread works on this object, so its reference is taken before the thread exists.
  // ThreadRoutine gives it back, or the failure branch below does when no thread was made.
  AddRefLauncher();
  const std::uintptr_t thread =
      _beginthreadex(nullptr, 0, &ThreadLauncherSystem::ThreadRoutine, this, 0, nullptr);
  if (thread == 0) {
    // Read before ReleaseLauncher, which can run other code and change the last error.
    const result_t code = ResultFromLastError();
    ReleaseLauncher();
    return Failed(code) ? code : errUnexpected;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return sOk;
}

unsigned ThreadLauncherSystem::ThreadRoutine(void* self) {
  auto* launcher = static_cast<ThreadLauncherSystem*>(self);
  launcher->RunWorker(launcher->m_locator);
  launcher->ReleaseLauncher();
  return 0;
}

ThreadLauncherRunnableImpl::~ThreadLauncherRunnableImpl() {
  if (m_provider) m_provider->Release();
  CallAllThreadsGone();
}

result_t ThreadLauncherRunnableImpl::Run(void*) {
  RunWorker(GetServiceLocator());
  return sOk;
}

result_t ThreadLauncherRunnableImpl::StartWorker() { return m_provider->StartThread(this); }

result_t CreateThreadLauncherRunnable(IServiceLocator* locator, ITaskQueue* queue,
                                      IThreadProvider* provider, ThreadLauncher** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  if (!queue || !provider) return errInvalidArgument;
  ThreadLauncherRunnableImpl* launcher = nullptr;
  const result_t created = ThreadLauncherRunnable::CreateInstance(locator, &launcher);
  if (Failed(created)) return created;
  launcher->m_queue = queue;
  launcher->m_provider = provider;
  // Balanced by the Release in the launcher's destructor.
  provider->AddRef();
  *out = launcher;
  return sOk;
}

}  // namespace threadpool
}  // namespace omu
