/*
 * Maps non-zero class ids to object factories in a vector sorted by classId. A reader/writer lock,
 * created by Init, lets lookups run side by side. The table holds a reference to each factory, and
 * removal moves that reference out so it is dropped after the lock is left.
 */
#include "omu/registries/root_factory_registry.h"

#include <algorithm>
#include <utility>

#include "omu/result_codes.h"
#include "omu/rtl/result_boundary.h"
#include "omu/sync/lock_guards.h"
#include "take_all_entries.h"

namespace omu {
namespace services {
namespace {

template <class Table>
auto LowerBound(Table& table, uint32 classId) {
  return std::lower_bound(table.begin(), table.end(), classId,
                          [](const auto& entry, uint32 id) { return entry.classId < id; });
}

}  // namespace

// Releases whatever is still registered, and also works when Init was never called or failed.
RootFactoryRegistry::~RootFactoryRegistry() { Clear(); }

result_t RootFactoryRegistry::Init(IServiceLocator*) { return m_lock.Create(); }

result_t RootFactoryRegistry::RegisterFactory(uint32 classId, IObjectFactory* factory) {
  if (classId == 0 || !factory) return errInvalidArgument;
  return ResultBoundary([&] {
    sync::ExclusiveLockGuard guard(m_lock);
    auto at = LowerBound(m_table, classId);
    // The first registration stays; a second one for the same id must be preceded by
    // UnregisterFactory.
    if (at != m_table.end() && at->classId == classId) return errAlreadyExists;
    m_table.insert(at, Entry{classId, objptr_t<IObjectFactory>(factory)});
    return sOk;
  });
}

result_t RootFactoryRegistry::UnregisterFactory(uint32 classId) {
  if (classId == 0) return errInvalidArgument;
  return ResultBoundary([&] {
    // Receives the table's reference and drops it once the inner block has left the lock.
    objptr_t<IObjectFactory> removed;
    {
      sync::ExclusiveLockGuard guard(m_lock);
      auto at = LowerBound(m_table, classId);
      if (at == m_table.end() || at->classId != classId) return errNotFound;
      removed = std::move(at->factory);
      m_table.erase(at);
    }
    return sOk;
  });
}

result_t RootFactoryRegistry::GetFactory(uint32 classId, IObjectFactory** out) {
  if (classId == 0 || !out) return errInvalidArgument;
  return ResultBoundary([&] {
    // The caller's reference is added while the lock is held; otherwise a concurrent unregister
    // could destroy the factory in between.
    sync::SharedLockGuard guard(m_lock);
    auto at = LowerBound(m_table, classId);
    if (at == m_table.end() || at->classId != classId) return errNotFound;
    *out = objptr_t<IObjectFactory>(at->factory).Detach();
    return sOk;
  });
}

void RootFactoryRegistry::Clear() noexcept {
  types::vector_t<Entry> old;
  detail::TakeAllEntries(m_lock, m_table, &old);
}

}  // namespace services
}  // namespace omu
