// Values the framework looks up once, on first use, and never changes:
// the high-resolution counter frequency and the two WOW64 file-system
// redirection functions. Safe to read from any thread.
#pragma once

#include "omu/types.h"

namespace omu {
namespace detail {

// Ticks per second of QueryPerformanceCounter; 0 when the counter is missing.
int64 CounterFrequency() noexcept;

// Switch WOW64 file-system redirection off for the calling thread (saving
// the old state in *oldValue) and back on. Both are null on this platform,
// which has no WOW64; their users then do nothing.
using Wow64DisableFsRedirectionFn = int (*)(void** oldValue);
using Wow64RevertFsRedirectionFn = int (*)(void* oldValue);
Wow64DisableFsRedirectionFn Wow64DisableFsRedirection() noexcept;
Wow64RevertFsRedirectionFn Wow64RevertFsRedirection() noexcept;

}  // namespace detail
}  // namespace omu
