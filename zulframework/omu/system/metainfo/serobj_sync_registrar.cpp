/*
 * Keeps a map from serialization id to descriptor pointer under a reader-writer lock. Both
 * registration methods end in Store; one takes the key from the descriptor, the other from its
 * caller.
 */
#include "omu/metainfo/serobj_sync_registrar.h"

#include "omu/result_codes.h"
#include "omu/rtl/result_boundary.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "omu/sync/lock_guards.h"

namespace omu {

result_t SerobjSyncRegistrar::GetMetaInfo(uint32 serializationId, const SerObjDescriptor** out) {
  if (!out) return errInvalidArgument;
  return ResultBoundary([&]() -> result_t {
    sync::SharedLockGuard guard(m_lock);
    auto found = m_map.find(serializationId);
    // A miss leaves the caller's pointer unchanged.
    if (found == m_map.end()) return errNotFound;
    *out = found->second;
    return sOk;
  });
}

result_t SerobjSyncRegistrar::RegisterMetaInfo(const SerObjDescriptor* descriptor) {
  if (!descriptor) return errInvalidArgument;
  return Store(descriptor->serializationId, descriptor);
}

result_t SerobjSyncRegistrar::RegisterMetaInfoById(uint32 serializationId, const SerObjDescriptor* descriptor) {
  // The id is not compared with the descriptor's own, so a descriptor can be stored under a
  // different key.
  if (!descriptor) return errInvalidArgument;
  return Store(serializationId, descriptor);
}

// A map node that cannot be allocated gives 0x80000041.
result_t SerobjSyncRegistrar::Store(uint32 serializationId, const SerObjDescriptor* descriptor) {
  return ResultBoundary([&]() -> result_t {
    sync::ExclusiveLockGuard guard(m_lock);
    // Assignment overwrites an existing entry, so the last registration of an id wins and a
    // duplicate is not an error.
    m_map[serializationId] = descriptor;
    return sOk;
  });
}

}  // namespace omu
