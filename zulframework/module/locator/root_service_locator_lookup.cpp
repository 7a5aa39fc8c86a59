/*
 * Answers interface requests to the root and keeps the list of locators attached to it.
 * GetInterface tries the root's own members, then the built-in services, then the timer, and
 * finally AskAttachedLocators, which goes through the attached locators and the services
 * registered on the root. The list is read under a shared lock and changed under an exclusive one,
 * and m_state decides what is still allowed as the root shuts down.
 */
#include <utility>

#include "omu/rtl/exception.h"
#include "omu/rtl/result_boundary.h"
#include "omu/sync/lock_guards.h"
#include "omu/threading/itimer.h"
#include "zulframework/locator/root_service_locator.h"

namespace omu {
namespace services {

result_t RootServiceLocator::GetInterface(uint32 iid, uint32 serviceKey, void** out) {
  return ResultBoundary([&]() -> result_t {
    if (!out) return errInvalidArgument;
    switch (iid) {
      // The root's own members, whatever the key and the state; the tracer is
      // gone once Shutdown has released it.
      case OMU_UUID_OF(ITracer):
        return m_tracer ? m_tracer->QueryInterface(iid, out) : errInvalidState;
      case OMU_UUID_OF(IAllocator):
        return m_allocator ? m_allocator->QueryInterface(iid, out) : errInvalidState;
      case OMU_UUID_OF(IMetaInfoProvider):
        return m_metaInfoProvider.QueryInterface(iid, out);
      case OMU_UUID_OF(IFactoryRegistry):
        return m_rootFactoryRegistry.QueryInterface(iid, out);
      case OMU_UUID_OF(IServiceRegistry):
        return m_rootServicesRegistry.QueryInterface(iid, out);
      case OMU_UUID_OF(IPSFactoryRegistry):
        return m_proxyStubFactoryRegistry.QueryInterface(iid, out);
      case OMU_UUID_OF(IServiceLocatorRegistry): {
        // The conversion to IServiceLocatorRegistry must happen before the pointer becomes void,
        // or the caller could get the address of another base. The reference is added by hand
        // because no QueryInterface call does it here.
        IServiceLocatorRegistry* registry = this;
        registry->AddRef();
        *out = registry;
        return sOk;
      }
      default:
        break;
    }
    if (m_state.load() >= kRegistriesReleased) return errInvalidState;
    const result_t builtin = m_baseServicesRegistry.GetService(iid, serviceKey, out);
    // Only errNoInterface lets the search go on; any other failure is returned as the answer.
    if (builtin != errNoInterface) return builtin;
    if (iid == OMU_UUID_OF(ITimer)) return GetTimer(serviceKey, out);
    return AskAttachedLocators(iid, serviceKey, out);
  });
}

result_t RootServiceLocator::GetTimer(uint32 serviceKey, void** out) {
  // Checked again because the root may have moved on since GetInterface looked.
  if (m_state.load() >= kRegistriesReleased) {
    *out = nullptr;
    return errNoInterface;
  }
  if (m_timerState.load() == kTimerNotTried) {
    sync::CriticalSectionGuard guard(m_timerLock);
    // A thread that waited for the lock may find that another has tried meanwhile.
    if (m_timerState.load() == kTimerNotTried) {
      const BuiltinServiceEntry& entry = TimerEntry();
      objptr_t<IObject> timer;
      const result_t created =
          CreateServiceInstance(entry.getter, entry.iid, entry.classId, entry.name, &timer, false);
      // Set after CreateServiceInstance has registered the timer, so a thread that reads
      // kTimerMade without the lock can find it in the registry. A failure is kept too: this
      // caller gets the real error, later ones errUnspecified without a second attempt.
      m_timerState.exchange(Succeeded(created) ? kTimerMade : kTimerFailed);
      if (Failed(created)) return created;
      return m_baseServicesRegistry.GetService(OMU_UUID_OF(ITimer), serviceKey, out);
    }
  }
  if (m_timerState.load() == kTimerFailed) return errUnspecified;
  return m_baseServicesRegistry.GetService(OMU_UUID_OF(ITimer), serviceKey, out);
}

result_t RootServiceLocator::AskAttachedLocators(uint32 iid, uint32 serviceKey, void** out) {
  if (m_state.load() >= kRegistriesReleased) {
    *out = nullptr;
    return errNoInterface;
  }
  // Held during the calls below, so an attached locator must not add or remove locators on this
  // root from its GetInterface: that would wait for the exclusive lock while this shared one is
  // held.
  sync::SharedLockGuard guard(m_serviceLocatorListGuard);
  for (const objptr_t<IServiceLocator>& locator : m_serviceLocators) {
    const result_t answer = locator->GetInterface(iid, serviceKey, out);
    if (answer != errNoInterface) return answer;
  }
  const result_t registered = m_rootServicesRegistry.GetService(iid, serviceKey, out);
  if (registered == errNoInterface) *out = nullptr;
  return registered;
}

result_t RootServiceLocator::AddServiceLocator(IServiceLocator* locator) {
  return ResultBoundary([&]() -> result_t {
    // The root itself would answer its own lookups forever.
    if (!locator || locator == static_cast<IServiceLocator*>(this)) {
      throw InvalidArgumentException(__FILE__, __LINE__);
    }
    // Adding is refused from kStopping on, whereas RemoveServiceLocator is refused only from
    // kRegistriesReleased on.
    if (m_state.load() >= kStopping) return errInvalidState;
    sync::ExclusiveLockGuard guard(m_serviceLocatorListGuard);
    for (const objptr_t<IServiceLocator>& attached : m_serviceLocators) {
      if (attached.Get() == locator) return errAlreadyDone;
    }
    m_serviceLocators.push_back(objptr_t<IServiceLocator>(locator));
    return sOk;
  });
}

result_t RootServiceLocator::RemoveServiceLocator(IServiceLocator* locator) {
  return ResultBoundary([&]() -> result_t {
    if (!locator) throw InvalidArgumentException(__FILE__, __LINE__);
    if (m_state.load() >= kRegistriesReleased) return errInvalidState;
    // Released after the lock is left: a locator's last Release may call back.
    types::vector_t<objptr_t<IServiceLocator>> removed;
    {
      sync::ExclusiveLockGuard guard(m_serviceLocatorListGuard);
      for (auto at = m_serviceLocators.begin(); at != m_serviceLocators.end();) {
        if (at->Get() == locator) {
          removed.push_back(std::move(*at));
          at = m_serviceLocators.erase(at);
        } else {
          ++at;
        }
      }
    }
    return removed.empty() ? errNotFound : sOk;
  });
}

}  // namespace services
}  // namespace omu
