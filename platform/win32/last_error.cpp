/*
 * Keeps the last error per thread, so a failure on one thread does not change what GetLastError
 * returns on another.
 */
#include "win32/last_error.h"

namespace {
thread_local DWORD tLastError = ERROR_SUCCESS;
}  // namespace

DWORD GetLastError() { return tLastError; }

void SetLastError(DWORD error) { tLastError = error; }

namespace zulplatform {

void SetLastErrorFromErrno(int errnum) { SetLastError(Win32ErrorFromErrno(errnum)); }

}  // namespace zulplatform
