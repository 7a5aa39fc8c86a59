/*
 * Finds services by interface id and service key. One service is stored once for each id it is
 * registered under, and the table is sorted by iid first and serviceKey second, so a binary search
 * can answer both exact lookups and lookups by interface alone. A key of zero is refused at
 * registration, which frees it to mean "any key" in GetService.
 */
#include "omu/registries/root_services_registry.h"

#include <algorithm>
#include <utility>

#include "omu/result_codes.h"
#include "omu/rtl/result_boundary.h"
#include "omu/sync/lock_guards.h"
#include "take_all_entries.h"

namespace omu {
namespace services {
namespace {

struct Key {
  uint32 iid;
  uint32 serviceKey;
};

template <class Entry>
bool Less(const Entry& entry, const Key& key) {
  return entry.iid < key.iid || (entry.iid == key.iid && entry.serviceKey < key.serviceKey);
}

}  // namespace

RootServicesRegistry::~RootServicesRegistry() { Clear(); }

result_t RootServicesRegistry::Init(IServiceLocator*) { return m_lock.Create(); }

result_t RootServicesRegistry::RegisterService(uint32 serviceKey, const uint32* idsBegin,
                                               const uint32* idsEnd, IObject* service) {
  if (serviceKey == 0 || !service || !idsBegin || !idsEnd || idsBegin >= idsEnd) return errInvalidArgument;
  return ResultBoundary([&] {
    sync::ExclusiveLockGuard guard(m_lock);
    // A key may belong to one registration only. The table is ordered by iid first, so finding a
    // key takes a full scan.
    const bool keyInUse = std::any_of(m_table.begin(), m_table.end(),
                                      [serviceKey](const Entry& entry) { return entry.serviceKey == serviceKey; });
    if (keyInUse) return errAlreadyDone;
    // Built aside and swapped in, so that running out of memory half-way leaves
    // the table as it was.
    types::vector_t<Entry> updated(m_table);
    for (const uint32* id = idsBegin; id != idsEnd; ++id) {
      const Key key{*id, serviceKey};
      auto at = std::lower_bound(updated.begin(), updated.end(), key, Less<Entry>);
      updated.insert(at, Entry{*id, serviceKey, objptr_t<IObject>(service)});
    }
    m_table.swap(updated);
    return sOk;
  });
}

result_t RootServicesRegistry::UnregisterService(uint32 serviceKey) {
  if (serviceKey == 0) return errInvalidArgument;
  return ResultBoundary([&] {
    types::vector_t<Entry> removed;
    {
      sync::ExclusiveLockGuard guard(m_lock);
      const std::size_t matching = static_cast<std::size_t>(std::count_if(
          m_table.begin(), m_table.end(), [serviceKey](const Entry& entry) { return entry.serviceKey == serviceKey; }));
      // Removing an unknown key counts as success.
      if (matching == 0) return sOk;
      // Reserving first means the loop below cannot run out of memory after some services have
      // been moved out of the table.
      removed.reserve(matching);
      for (Entry& entry : m_table) {
        if (entry.serviceKey == serviceKey) removed.push_back(Entry{entry.iid, entry.serviceKey, std::move(entry.service)});
      }
      // Moving the service pointers left serviceKey intact, so the emptied entries can still be
      // recognised here.
      auto end = std::remove_if(m_table.begin(), m_table.end(),
                                [serviceKey](const Entry& entry) { return entry.serviceKey == serviceKey; });
      m_table.erase(end, m_table.end());
    }
    return sOk;
  });
}

result_t RootServicesRegistry::GetService(uint32 iid, uint32 serviceKey, void** out) {
  if (!out) return errInvalidArgument;
  return ResultBoundary([&] {
    sync::SharedLockGuard guard(m_lock);
    auto at = std::lower_bound(m_table.begin(), m_table.end(), Key{iid, serviceKey}, Less<Entry>);
    // With entries (5, 2) and (5, 7), key 0 lands on (5, 2) and is accepted, the lowest key
    // winning. Key 3 lands on (5, 7) and is refused because the keys differ.
    if (at == m_table.end() || at->iid != iid || (serviceKey != 0 && at->serviceKey != serviceKey)) {
      return errNoInterface;
    }
    // Called under the shared lock, so the table's reference keeps the service alive until the
    // query returns.
    return at->service->QueryInterface(iid, out);
  });
}

void RootServicesRegistry::Clear() noexcept {
  types::vector_t<Entry> old;
  detail::TakeAllEntries(m_lock, m_table, &old);
}

}  // namespace services
}  // namespace omu
