// The result code of a failed system call of the file I/O: its errno through
// the platform's Win32 error table (the last error is set on the way).
#pragma once

#include "omu/rtl/result.h"
#include "win32/last_error.h"

namespace omu {
namespace detail {

inline result_t ErrnoResult(int errnum) noexcept {
  zulplatform::SetLastErrorFromErrno(errnum);
  return ResultFromLastError();
}

}  // namespace detail
}  // namespace omu
