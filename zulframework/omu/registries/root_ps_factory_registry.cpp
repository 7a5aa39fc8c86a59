/*
 * Maps interface ids to factories in a map under one critical section. Each entry owns a
 * reference, and both removal and clearing carry references out of the lock before dropping them.
 */
#include "omu/registries/root_ps_factory_registry.h"

#include <utility>

#include "omu/result_codes.h"
#include "omu/rtl/result_boundary.h"

namespace omu {
namespace service {

PSFactoryRegistry::~PSFactoryRegistry() { Clear(); }

// There is nothing to create here, unlike in the registries whose reader/writer lock is made in
// Init.
result_t PSFactoryRegistry::Init(IServiceLocator*) { return sOk; }

result_t PSFactoryRegistry::RegisterFactory(uint32 iid, IPSFactory* factory) {
  if (iid == 0 || !factory) return errInvalidArgument;
  return ResultBoundary([&] {
    sync::CriticalSectionGuard guard(m_lock);
    // emplace leaves an existing entry untouched and reports false, so a duplicate id is refused.
    if (!m_map.emplace(iid, objptr_t<IPSFactory>(factory)).second) return errAlreadyDone;
    return sOk;
  });
}

result_t PSFactoryRegistry::UnregisterFactory(uint32 iid) {
  if (iid == 0) return errInvalidArgument;
  return ResultBoundary([&] {
    objptr_t<IPSFactory> removed;
    {
      sync::CriticalSectionGuard guard(m_lock);
      auto at = m_map.find(iid);
      if (at == m_map.end()) return errAlreadyDone;
      removed = std::move(at->second);
      m_map.erase(at);
    }
    return sOk;
  });
}

result_t PSFactoryRegistry::GetFactory(uint32 iid, IPSFactory** out) {
  if (!out) return errInvalidArgument;
  sync::CriticalSectionGuard guard(m_lock);
  auto at = m_map.find(iid);
  // An id of zero ends here too, since RegisterFactory never stores one.
  if (at == m_map.end()) return errNotFound;
  *out = objptr_t<IPSFactory>(at->second).Detach();
  return sOk;
}

void PSFactoryRegistry::Clear() noexcept {
  // Destroyed after the inner block, so the factories are released outside the lock.
  Map old;
  {
    sync::CriticalSectionGuard guard(m_lock);
    old.swap(m_map);
  }
}

}  // namespace service
}  // namespace omu
