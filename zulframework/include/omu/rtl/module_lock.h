// The module-wide count of live framework objects.
//
// Every Object<> (and every SimpleObjectBase) holds one omu::detail::ObjectModuleAutoLock
// as a base: its constructor increments, its destructor decrements the count, both
// atomically. Nothing in the module depends on the value; tests read it to see that
// creation and destruction balance.
#pragma once

#include "omu/types.h"

namespace omu {
namespace detail {

void IncrementModuleObjectCount() noexcept;
void DecrementModuleObjectCount() noexcept;
// The number of live counted objects of this module.
uint32 GetModuleObjectCount() noexcept;

class ObjectModuleAutoLock {
 public:
  ObjectModuleAutoLock() noexcept { IncrementModuleObjectCount(); }
  ObjectModuleAutoLock(const ObjectModuleAutoLock&) noexcept { IncrementModuleObjectCount(); }
  ObjectModuleAutoLock& operator=(const ObjectModuleAutoLock&) noexcept = default;
  ~ObjectModuleAutoLock() { DecrementModuleObjectCount(); }
};

}  // namespace detail
}  // namespace omu
