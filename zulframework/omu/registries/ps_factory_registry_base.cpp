/*
 * Maps interface ids to proxy/stub factories in a vector sorted by iid, guarded by a reader/writer
 * lock that Init must create before use. An entry holds either a ready factory or a creator, and
 * GetFactory turns the creator into a stored factory on first demand.
 */
#include "omu/registries/ps_factory_registry_base.h"

#include <algorithm>
#include <utility>

#include "omu/result_codes.h"
#include "omu/rtl/result_boundary.h"
#include "omu/sync/lock_guards.h"

namespace omu {
namespace {

template <class Table>
auto LowerBound(Table& table, uint32 iid) {
  return std::lower_bound(table.begin(), table.end(), iid,
                          [](const auto& entry, uint32 id) { return entry.iid < id; });
}

template <class Table>
auto Find(Table& table, uint32 iid) {
  auto at = LowerBound(table, iid);
  return at != table.end() && at->iid == iid ? at : table.end();
}

}  // namespace

PSFactoryRegistryBase::PSFactoryRegistryBase(IServiceLocator* locator) : ObjectRootEx(locator) {}

PSFactoryRegistryBase::~PSFactoryRegistryBase() = default;

result_t PSFactoryRegistryBase::Init() { return m_lock.Create(); }

// The caller must hold the lock exclusively. Inserting at the lower bound keeps the order that the
// binary searches rely on, and an existing iid is refused, not replaced.
result_t PSFactoryRegistryBase::InsertFactory(uint32 iid, Creator creator, IPSFactory* factory) {
  auto at = LowerBound(m_table, iid);
  if (at != m_table.end() && at->iid == iid) return errFound;
  m_table.insert(at, Entry{iid, creator, objptr_t<IPSFactory>(factory)});
  return sOk;
}

result_t PSFactoryRegistryBase::RegisterFactory(uint32 iid, IPSFactory* factory) {
  if (!factory) return errInvalidArgument;
  return ResultBoundary([&] {
    sync::ExclusiveLockGuard guard(m_lock);
    return InsertFactory(iid, nullptr, factory);
  });
}

result_t PSFactoryRegistryBase::UnregisterFactory(uint32 iid) {
  return ResultBoundary([&] {
    // Declared outside the locked block so that the last release, which may run the factory's
    // destructor, happens after the lock is left.
    objptr_t<IPSFactory> removed;
    {
      sync::ExclusiveLockGuard guard(m_lock);
      auto at = Find(m_table, iid);
      if (at == m_table.end()) return errNotFound;
      removed = std::move(at->factory);
      m_table.erase(at);
    }
    return sOk;
  });
}

result_t PSFactoryRegistryBase::GetFactory(uint32 iid, IPSFactory** out) {
  if (!out) return errInvalidArgument;
  return ResultBoundary([&] {
    Creator creator = nullptr;
    {
      sync::SharedLockGuard guard(m_lock);
      auto at = Find(m_table, iid);
      if (at == m_table.end()) return errNotFound;
      if (at->factory) {
        *out = objptr_t<IPSFactory>(at->factory).Detach();
        return sOk;
      }
      creator = at->creator;
    }
    // The creator runs without the lock, so it may call back into this registry without
    // deadlocking.
    if (!creator) return errInvalidState;
    objptr_t<IPSFactory> made;
    const result_t created = creator(GetServiceLocator(), made.Ref());
    if (Failed(created)) return created;
    if (!made) return errUnexpected;
    objptr_t<IPSFactory> stored;
    {
      sync::ExclusiveLockGuard guard(m_lock);
      // The table may have changed meanwhile, so the entry is searched again. If two threads both
      // created a factory, the first one stored wins and both callers receive it.
      auto at = Find(m_table, iid);
      if (at == m_table.end()) return errNotFound;
      if (!at->factory) at->factory = made;
      stored = at->factory;
    }
    *out = stored.Detach();
    return sOk;
  });
}

result_t PSFactoryRegistryBase::GetIds(types::vector_t<uint32>& iids) {
  return ResultBoundary([&] {
    sync::SharedLockGuard guard(m_lock);
    iids.resize(m_table.size());
    std::transform(m_table.begin(), m_table.end(), iids.begin(), [](const Entry& entry) { return entry.iid; });
    return sOk;
  });
}

}  // namespace omu
