// Stands in for Win32's per-thread last error (GetLastError/SetLastError).
//
// Every stand-in that fails stores a Win32 error number here. POSIX failures are
// translated by zulplatform::Win32ErrorFromErrno, the one errno table of the
// platform layer; turning a Win32 number into a result code is the framework's
// job (omu::ResultFromWin32Error), never the platform's.
#pragma once

#include "win32/error_codes.h"
#include "win32/types.h"

DWORD GetLastError();
void SetLastError(DWORD error);

namespace zulplatform {

// The Win32 number that stands for a POSIX errno value; an errno without a
// counterpart gives ERROR_INTERNAL_ERROR.
DWORD Win32ErrorFromErrno(int errnum);

// SetLastError(Win32ErrorFromErrno(errnum)).
void SetLastErrorFromErrno(int errnum);

}  // namespace zulplatform
