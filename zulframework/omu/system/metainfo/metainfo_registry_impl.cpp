/*
 * Combines a descriptor table of its own with a list of module registries. A lookup tries the own
 * table first and then the modules in the order they were registered, so an own entry hides a
 * module's entry with the same id. Ids already known to a module are traced when something is
 * registered but do not stop it. The lock behind lock() covers the module list as well as the
 * table.
 */
#include "omu/metainfo/metainfo_registry_impl.h"

#include <algorithm>

#include "omu/result_codes.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/result_boundary.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "omu/sync/lock_guards.h"
#include "omu/trace/trace.h"

namespace omu {
namespace services {

// The cast selects the base subobject for this interface, whose address can differ from that of
// the whole object.
void* MetaInfoRegistryImpl::omuFindInterface(uint32 iid) noexcept {
  if (iid == OMU_UUID_OF(IGlobalStructMetaInfoRegistry)) return static_cast<IGlobalStructMetaInfoRegistry*>(this);
  return MetaInfoRegistryBase::omuFindInterface(iid);
}

result_t MetaInfoRegistryImpl::GetIds(types::vector_t<uint32>& ids) {
  return ResultBoundary([&]() -> result_t {
    // The base call takes and releases the lock by itself, so it has to come before the guard
    // below; otherwise this thread would lock twice.
    const result_t own = MetaInfoRegistryBase::GetIds(ids);
    if (Failed(own)) return own;
    sync::SharedLockGuard guard(lock());
    types::vector_t<uint32> moduleIds;
    for (const auto& module : m_modules) {
      // A module that cannot list its ids is left out, and the others are still reported.
      if (Failed(module->GetIds(moduleIds))) continue;
      const std::size_t at = ids.size();
      // Module ids are appended without removing duplicates: with 3 ids present and 2 from the
      // module, the vector grows to 5 and the copy starts at index 3.
      ids.resize(at + moduleIds.size());
      std::copy(moduleIds.begin(), moduleIds.end(), ids.begin() + at);
    }
    return sOk;
  });
}

result_t MetaInfoRegistryImpl::GetMetaInfo(uint32 serializationId, const SerObjDescriptor** out) {
  return ResultBoundary([&]() -> result_t {
    // Id 0 is refused by an exception, which the surrounding boundary turns into a result code,
    // before out is even looked at.
    if (serializationId == 0) throw RuntimeError("metainfo_registry_impl", __LINE__, u"serialization id 0");
    if (!out) return errInvalidArgument;
    // Done before the guard below for the same reason as in GetIds: the base method locks on its
    // own.
    if (Succeeded(MetaInfoRegistryBase::GetMetaInfo(serializationId, out))) return sOk;
    sync::SharedLockGuard guard(lock());
    for (const auto& module : m_modules) {
      if (Succeeded(module->GetMetaInfo(serializationId, out))) return sOk;
    }
    return errNotFound;
  });
}

result_t MetaInfoRegistryImpl::RegisterMetaInfo(const SerObjDescriptor* descriptor) {
  if (!descriptor) return errInvalidArgument;
  return ResultBoundary([&]() -> result_t {
    {
      // The inner block ends the shared lock before the exclusive one is requested. Asking for the
      // exclusive lock while still holding the shared one would block this thread on itself.
      sync::SharedLockGuard guard(lock());
      if (KnownToModules(descriptor->serializationId))
        TraceAlreadyRegistered("omu::services::MetaInfoRegistryImpl::RegisterMetaInfo",
                               descriptor->serializationId);
    }
    sync::ExclusiveLockGuard guard(lock());
    // Only a duplicate in the own table is refused here; one in a module has merely been traced.
    return InsertMetaInfo(descriptor);
  });
}

result_t MetaInfoRegistryImpl::Register(IStructMetaInfoRegistry* module) {
  if (!module) return errInvalidArgument;
  return ResultBoundary([&]() -> result_t {
    types::vector_t<uint32> ids;
    // The module lists its ids before any lock is taken here, and one that fails to do so is not
    // added.
    const result_t listed = module->GetIds(ids);
    if (Failed(listed)) return listed;
    {
      sync::SharedLockGuard guard(lock());
      for (uint32 id : ids) {
        if (KnownToModules(id)) TraceAlreadyRegistered("omu::services::MetaInfoRegistryImpl::Register", id);
      }
    }
    sync::ExclusiveLockGuard guard(lock());
    // Modules are compared by address, so the same object cannot be added twice, while two modules
    // with equal ids can coexist.
    const bool present = std::any_of(m_modules.begin(), m_modules.end(),
                                     [module](const objptr_t<IStructMetaInfoRegistry>& m) { return m.Get() == module; });
    if (present) return errFound;
    m_modules.push_back(objptr_t<IStructMetaInfoRegistry>(module));
    return sOk;
  });
}

result_t MetaInfoRegistryImpl::Unregister(IStructMetaInfoRegistry* module) {
  if (!module) return errInvalidArgument;
  return ResultBoundary([&]() -> result_t {
    // Declared outside the locked block so that the reference is dropped only after the guard has
    // gone. Releasing a module may run its destructor, which should not happen under the lock.
    objptr_t<IStructMetaInfoRegistry> removed;
    {
      sync::ExclusiveLockGuard guard(lock());
      auto at = std::find_if(m_modules.begin(), m_modules.end(),
                             [module](const objptr_t<IStructMetaInfoRegistry>& m) { return m.Get() == module; });
      if (at == m_modules.end()) return errNotFound;
      // Moving the reference out first keeps erase from releasing the module while the lock is
      // held.
      removed = std::move(*at);
      m_modules.erase(at);
    }
    return sOk;  // the module is released outside the lock
  });
}

// The caller must hold the lock, because the module list is walked here. The search stops at the
// first module that knows the id, and the descriptor found is discarded.
bool MetaInfoRegistryImpl::KnownToModules(uint32 serializationId) const {
  const SerObjDescriptor* found = nullptr;
  return std::any_of(m_modules.begin(), m_modules.end(), [&](const objptr_t<IStructMetaInfoRegistry>& module) {
    return Succeeded(module->GetMetaInfo(serializationId, &found));
  });
}

void MetaInfoRegistryImpl::TraceAlreadyRegistered(const char* operation, uint32 serializationId) const noexcept {
  OMU_TRACE(GetTracer(), 500) << operation << " @" << static_cast<const void*>(this) << " Meta info id "
                              << serializationId << " has already registred";
}

}  // namespace services
}  // namespace omu
