// Empties a registry table guarded by an RWLock: the entries are swapped out
// under the exclusive lock into *taken, so that the caller releases them after
// the lock is left. When the lock never became usable (its creation failed or
// was never made) nobody else can be inside, so they are taken without it.
#pragma once

#include "omu/sync/lock_guards.h"
#include "omu/sync/rwlock.h"

namespace omu {
namespace services {
namespace detail {

template <class Table>
void TakeAllEntries(sync::RWLock& lock, Table& table, Table* taken) noexcept {
  try {
    sync::ExclusiveLockGuard guard(lock);
    taken->swap(table);
  } catch (...) {
    taken->swap(table);
  }
}

}  // namespace detail
}  // namespace services
}  // namespace omu
