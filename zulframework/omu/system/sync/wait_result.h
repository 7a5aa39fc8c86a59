// The result of a lock's unlimited wait: 0 when signalled, 0x80010106 when an
// owner abandoned the mutex, otherwise the mapped Win32 last error.
#pragma once

#include "omu/types.h"
#include "win32/types.h"

namespace omu {
namespace sync {
namespace detail {

result_t ResultFromWait(DWORD wait);

// The mapped Win32 last error of the calling thread.
result_t LastErrorResult();

}  // namespace detail
}  // namespace sync
}  // namespace omu
