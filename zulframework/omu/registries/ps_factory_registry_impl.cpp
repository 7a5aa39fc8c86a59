/*
 * Joins the registry's own factory table with a list of module registries, both under the base
 * class's lock. Lookups try the own table first and then the modules in the order they were
 * registered, so the earliest match wins. Overlapping ids are traced but not refused. Base-class
 * methods take the same lock themselves, so they are called only when this class does not hold it.
 */
#include "omu/registries/ps_factory_registry_impl.h"

#include <algorithm>
#include <ios>

#include "omu/result_codes.h"
#include "omu/rtl/result_boundary.h"
#include "omu/sync/lock_guards.h"
#include "omu/trace/trace.h"

namespace omu {
namespace services {

PSFactoryRegistryImpl::PSFactoryRegistryImpl(IServiceLocator* locator) : PSFactoryRegistryBase(locator) {}

PSFactoryRegistryImpl::~PSFactoryRegistryImpl() = default;

void* PSFactoryRegistryImpl::omuFindInterface(uint32 iid) noexcept {
  // The cast picks the right base subobject before the pointer becomes void*, since a later
  // conversion could no longer adjust it.
  if (iid == OMU_UUID_OF(IGlobalPSFactoryRegistry)) return static_cast<IGlobalPSFactoryRegistry*>(this);
  return PSFactoryRegistryBase::omuFindInterface(iid);
}

void PSFactoryRegistryImpl::TraceAlreadyRegistered(const char* operation, uint32 iid) {
  OMU_TRACE(GetTracer(), 500) << operation << " @" << static_cast<const void*>(this) << " Factory id " << iid
                              << " has already registred";
}

// The caller must hold the lock, shared at least, while m_modules is walked. A module that fails
// for whatever reason is passed over.
result_t PSFactoryRegistryImpl::FindInModules(uint32 iid, IPSFactory** out) {
  for (const objptr_t<IPSFactoryRegistry2>& module : m_modules) {
    if (Succeeded(module->GetFactory(iid, out))) return sOk;
  }
  return errNotFound;
}

result_t PSFactoryRegistryImpl::RegisterFactory(uint32 iid, IPSFactory* factory) {
  if (!factory) return errInvalidArgument;
  // This check only feeds the trace. The factory is registered even when a module already serves
  // the id, and from then on it takes precedence in GetFactory.
  const result_t checked = ResultBoundary([&] {
    bool servedByModule = false;
    {
      sync::SharedLockGuard guard(lock());
      objptr_t<IPSFactory> found;
      servedByModule = Succeeded(FindInModules(iid, found.Ref()));
    }
    if (servedByModule) TraceAlreadyRegistered("omu::services::PSFactoryRegistryImpl::RegisterFactory", iid);
    return sOk;
  });
  if (Failed(checked)) return checked;
  return PSFactoryRegistryBase::RegisterFactory(iid, factory);
}

result_t PSFactoryRegistryImpl::GetFactory(uint32 iid, IPSFactory** out) {
  if (!out) return errInvalidArgument;
  // Any failure of the own table, including a creator that failed, falls through to the modules.
  if (Succeeded(PSFactoryRegistryBase::GetFactory(iid, out)) && *out) return sOk;
  return ResultBoundary([&] {
    sync::SharedLockGuard guard(lock());
    return FindInModules(iid, out);
  });
}

result_t PSFactoryRegistryImpl::GetIds(types::vector_t<uint32>& iids) {
  const result_t own = PSFactoryRegistryBase::GetIds(iids);
  if (Failed(own)) return own;
  return ResultBoundary([&] {
    sync::SharedLockGuard guard(lock());
    for (const objptr_t<IPSFactoryRegistry2>& module : m_modules) {
      types::vector_t<uint32> ids;
      // A module that cannot list its ids is left out without failing the call. Ids are appended
      // as they come, so the combined list is neither sorted nor free of duplicates.
      if (Failed(module->GetIds(ids))) continue;
      iids.insert(iids.end(), ids.begin(), ids.end());
    }
    return sOk;
  });
}

result_t PSFactoryRegistryImpl::Register(IPSFactoryRegistry2* module) {
  if (!module) return errInvalidArgument;
  return ResultBoundary([&] {
    types::vector_t<uint32> ids;
    // The module is queried before any lock is taken, and an unlistable module is refused.
    const result_t listed = module->GetIds(ids);
    if (Failed(listed)) return listed;
    {
      sync::SharedLockGuard guard(lock());
      for (uint32 iid : ids) {
        objptr_t<IPSFactory> found;
        if (Succeeded(FindInModules(iid, found.Ref()))) {
          TraceAlreadyRegistered("omu::services::PSFactoryRegistryImpl::Register", iid);
        }
      }
    }
    // The shared lock ended with the block above, because it cannot be upgraded in place. The
    // duplicate test is therefore made under this exclusive lock, together with the insertion.
    sync::ExclusiveLockGuard guard(lock());
    auto at = std::find_if(m_modules.begin(), m_modules.end(),
                           [module](const objptr_t<IPSFactoryRegistry2>& held) { return held.Get() == module; });
    if (at != m_modules.end()) return errFound;
    m_modules.push_back(objptr_t<IPSFactoryRegistry2>(module));
    return sOk;
  });
}

result_t PSFactoryRegistryImpl::Unregister(IPSFactoryRegistry2* module) {
  return ResultBoundary([&] {
    // Outlives the guard, so a module's final release does not run under the lock.
    objptr_t<IPSFactoryRegistry2> removed;
    {
      sync::ExclusiveLockGuard guard(lock());
      auto at = std::find_if(m_modules.begin(), m_modules.end(),
                             [module](const objptr_t<IPSFactoryRegistry2>& held) { return held.Get() == module; });
      if (at == m_modules.end()) return errNotFound;
      removed = std::move(*at);
      m_modules.erase(at);
    }
    return sOk;
  });
}

}  // namespace services
}  // namespace omu
