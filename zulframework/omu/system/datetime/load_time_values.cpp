/*
 * Reads the performance counter frequency on the first call and returns the stored value from then
 * on; a failed query is stored as 0. The two Wow64 getters return null function pointers.
 */
#include "omu/datetime/load_time_values.h"

#include "win32/clock.h"

namespace omu {
namespace detail {

int64 CounterFrequency() noexcept {
  static const int64 frequency = [] {
    LARGE_INTEGER value{};
    return QueryPerformanceFrequency(&value) ? value.QuadPart : 0;
  }();
  return frequency;
}

Wow64DisableFsRedirectionFn Wow64DisableFsRedirection() noexcept { return nullptr; }
Wow64RevertFsRedirectionFn Wow64RevertFsRedirection() noexcept { return nullptr; }

}  // namespace detail
}  // namespace omu
