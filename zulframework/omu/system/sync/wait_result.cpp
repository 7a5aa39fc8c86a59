/*
 * Turns the outcome of a Win32 wait into a result code.
 */
#include "wait_result.h"

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/last_error.h"

namespace omu {
namespace sync {
namespace detail {

result_t LastErrorResult() { return ResultFromWin32Error(GetLastError()); }

result_t ResultFromWait(DWORD wait) {
  switch (wait) {
    case WAIT_OBJECT_0:
      return sOk;
    case WAIT_ABANDONED:
      return errWaitAbandoned;
    default:
      // A timeout would also land here without setting a last error, so pass only results of
      // unlimited waits.
      return LastErrorResult();
  }
}

}  // namespace detail
}  // namespace sync
}  // namespace omu
