#include <utility>

#include "omu/sync/lock_guards.h"
#include "omu/threading/ishutdown.h"
#include "omu/threading/ithread_pool.h"
#include "omu/threading/thread_manager.h"
#include "omu/threading/timer.h"
#include "omu/trace/trace.h"
#include "zulframework/locator/root_service_locator.h"

namespace omu {
namespace services {
namespace {

// Null and a service without IShutdown are both passed over, so callers need not test for either.
void ShutDown(IObject* service) {
  objptr_t<IShutdown> shutdown;
  if (service && Succeeded(service->QueryInterface(OMU_UUID_OF(IShutdown), shutdown.RefVoid()))) {
    shutdown->Shutdown();
  }
}

}  // namespace

bool RootServiceLocator::IsOwnPoolThread() const noexcept { return m_poolContext.IsCallingFromPool(); }

bool RootServiceLocator::IsOwnThreadManagerThread() noexcept {
  objptr_t<IThreadManager> manager;
  return Succeeded(m_baseServicesRegistry.GetService(OMU_UUID_OF(IThreadManager), OMU_SERVICEKEY_ANY,
                                                     manager.RefVoid())) &&
         manager && manager.Get() == threadpool::CallingThreadsManager();
}

result_t RootServiceLocator::Shutdown() {
  // The pool's and the thread manager's shutdowns wait for their threads, this
  // thread among them.
  if (IsOwnPoolThread()) {
    OMU_TRACE(m_tracer, 300)
        << "RootServiceLocator\tShutdown(): refused on a thread of the locator's own thread pool";
    return errInvalidState;
  }
  if (IsOwnThreadManagerThread()) {
    OMU_TRACE(m_tracer, 300)
        << "RootServiceLocator\tShutdown(): refused on a thread of the locator's own thread manager";
    return errInvalidState;
  }
  m_state.store(kStopping);
  m_rootFactoryRegistry.Clear();
  m_rootServicesRegistry.Clear();
  m_proxyStubFactoryRegistry.Clear();
  m_state.store(kRegistriesReleased);
  ReleaseAttachedLocators();
  ReleaseBaseServices();
  m_tracer.Reset();
  m_state.store(kShutDown);
  return sOk;
}

void RootServiceLocator::ReleaseAttachedLocators() noexcept {
  // Declared outside the try block, so the references are dropped when the function returns, after
  // the guard has gone; releasing a locator then never happens under the list lock. If taking the
  // lock throws, the list is still emptied, without it.
  types::vector_t<objptr_t<IServiceLocator>> attached;
  try {
    sync::ExclusiveLockGuard guard(m_serviceLocatorListGuard);
    attached.swap(m_serviceLocators);
  } catch (...) {
    attached.swap(m_serviceLocators);
  }
}

void RootServiceLocator::ReleaseBaseServices() noexcept {
  objptr_t<IThreadPool> pool;
  if (Succeeded(m_baseServicesRegistry.GetService(OMU_UUID_OF(IThreadPool), OMU_SERVICEKEY_ANY,
                                                  pool.RefVoid())) &&
      pool) {
    ThreadPoolParams params;
    pool->GetParams(&params);
    // Just these two fields change; the others go back as GetParams filled them in.
    params.MinimumThreads = 0;
    params.MaxIdleTimeout = 0;
    pool->SetParams(&params);
  }
  // The timer hands its callbacks to the pool, and the pool runs on the thread
  // manager's threads: each stops before what it uses.
  m_baseServicesRegistry.UnregisterService(TimerService().classId);
  ShutDown(pool.Get());
  pool.Reset();
  objptr_t<IObject> manager;
  if (Succeeded(m_baseServicesRegistry.GetService(OMU_UUID_OF(IThreadManager), OMU_SERVICEKEY_ANY,
                                                  manager.RefVoid()))) {
    ShutDown(manager.Get());
  }
  manager.Reset();
  m_baseServicesRegistry.Clear();
}

}  // namespace services
}  // namespace omu
