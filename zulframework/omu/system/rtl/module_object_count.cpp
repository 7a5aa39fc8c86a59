#include <atomic>

#include "omu/rtl/module_lock.h"

namespace omu {
namespace detail {
namespace {

std::atomic<uint32>& ModuleObjectCount() noexcept {
  // Never destroyed: objects may still be released while the process exits.
  static auto* count = new std::atomic<uint32>(0);
  return *count;
}

}  // namespace

void IncrementModuleObjectCount() noexcept { ModuleObjectCount().fetch_add(1); }
void DecrementModuleObjectCount() noexcept { ModuleObjectCount().fetch_sub(1); }
uint32 GetModuleObjectCount() noexcept { return ModuleObjectCount().load(); }

}  // namespace detail
}  // namespace omu
