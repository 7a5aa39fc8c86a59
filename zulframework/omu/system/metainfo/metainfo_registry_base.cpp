/*
 * Keeps descriptors in a table sorted by serialization id, under a reader-writer lock. Lookups and
 * listings hold the lock shared, while registration and removal hold it exclusively.
 * InsertMetaInfo and FindOwn do the table work without locking, so their callers must already hold
 * the lock. Init has to create the lock before the other calls use it.
 */
#include "omu/metainfo/metainfo_registry_base.h"

#include <algorithm>
#include <ios>

#include "omu/result_codes.h"
#include "omu/rtl/result_boundary.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "omu/sync/lock_guards.h"
#include "omu/trace/trace.h"

namespace omu {
namespace {

// Gives an empty string for a missing descriptor or name, so the trace below never streams a null
// pointer.
const char* NameOf(const SerObjDescriptor* descriptor) {
  return descriptor && descriptor->typeName ? descriptor->typeName : "";
}

}  // namespace

MetaInfoRegistryBase::MetaInfoRegistryBase(IServiceLocator* locator) : ObjectRootEx(locator) {}

MetaInfoRegistryBase::~MetaInfoRegistryBase() = default;

result_t MetaInfoRegistryBase::Init() { return m_lock.Create(); }

result_t MetaInfoRegistryBase::GetIds(types::vector_t<uint32>& ids) {
  return ResultBoundary([&]() -> result_t {
    sync::SharedLockGuard guard(m_lock);
    // Replaces whatever the caller's vector held; the ids come out in ascending order because the
    // table is sorted.
    ids.resize(m_table.size());
    std::transform(m_table.begin(), m_table.end(), ids.begin(),
                   [](const Entry& entry) { return entry.serializationId; });
    return sOk;
  });
}

result_t MetaInfoRegistryBase::GetMetaInfo(uint32 serializationId, const SerObjDescriptor** out) {
  if (!out) return errInvalidArgument;
  return ResultBoundary([&]() -> result_t {
    sync::SharedLockGuard guard(m_lock);
    const SerObjDescriptor* found = FindOwn(serializationId);
    // On a miss the caller's pointer is left as it was.
    if (!found) return errNotFound;
    *out = found;
    return sOk;
  });
}

// The table stores the pointer and not a copy, so the descriptor must stay alive as long as it is
// registered.
result_t MetaInfoRegistryBase::RegisterMetaInfo(const SerObjDescriptor* descriptor) {
  if (!descriptor) return errInvalidArgument;
  return ResultBoundary([&]() -> result_t {
    sync::ExclusiveLockGuard guard(m_lock);
    return InsertMetaInfo(descriptor);
  });
}

result_t MetaInfoRegistryBase::UnregisterMetaInfo(uint32 serializationId) {
  return ResultBoundary([&]() -> result_t {
    sync::ExclusiveLockGuard guard(m_lock);
    auto at = std::lower_bound(m_table.begin(), m_table.end(), serializationId,
                               [](const Entry& entry, uint32 id) { return entry.serializationId < id; });
    // lower_bound finds the first entry that is not below the id, which may be a higher one. With
    // 10 and 30 in the table, a search for 20 lands on 30, so equality is tested as well.
    if (at == m_table.end() || at->serializationId != serializationId) return errNotFound;
    m_table.erase(at);
    return sOk;
  });
}

result_t MetaInfoRegistryBase::RegisterMetaInfoById(uint32 serializationId, const SerObjDescriptor* descriptor) {
  // The table is keyed by the descriptor's own id, so a different id from the caller is refused.
  if (!descriptor || descriptor->serializationId != serializationId) return errInvalidArgument;
  // Through the first face's slot, so that an override there applies here too.
  return static_cast<IStructMetaInfoRegistry*>(this)->RegisterMetaInfo(descriptor);
}

// Needs the exclusive lock, which this method does not take itself.
result_t MetaInfoRegistryBase::InsertMetaInfo(const SerObjDescriptor* descriptor) {
  const uint32 id = descriptor->serializationId;
  auto at = std::lower_bound(m_table.begin(), m_table.end(), id,
                             [](const Entry& entry, uint32 key) { return entry.serializationId < key; });
  // The first registration stays in place; a second one with the same id is traced and refused,
  // even for the same descriptor.
  if (at != m_table.end() && at->serializationId == id) {
    OMU_TRACE(GetTracer(), 300) << "Failed to register metainfo: duplicate serialization id 0x" << std::hex
                                << id << " (" << NameOf(at->descriptor) << " and " << NameOf(descriptor)
                                << ")";
    return errFound;
  }
  // Inserting at the lower bound keeps the order that the binary searches rely on: 20 goes between
  // 10 and 30.
  m_table.insert(at, Entry{id, descriptor});
  return sOk;
}

// The caller must hold the lock, shared or exclusive. Returns null when the id is not in the
// table.
const SerObjDescriptor* MetaInfoRegistryBase::FindOwn(uint32 serializationId) const noexcept {
  auto at = std::lower_bound(m_table.begin(), m_table.end(), serializationId,
                             [](const Entry& entry, uint32 id) { return entry.serializationId < id; });
  return at != m_table.end() && at->serializationId == serializationId ? at->descriptor : nullptr;
}

}  // namespace omu
