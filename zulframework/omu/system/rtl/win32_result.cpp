/*
 * Maps Win32 error numbers to result codes through a table searched from the front. Several errors
 * can share one result, as 32 and 33 do with errSharingViolation, so the mapping can't be
 * reversed.
 */
#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/last_error.h"

namespace omu {
namespace {

struct Win32Mapping {
  uint32 error;
  result_t result;
};

constexpr Win32Mapping kWin32Mappings[] = {
    {0, sOk},
    {1, errNotSupported},
    {50, errNotSupported},
    {2, errFileNotFound},
    {3, errPathNotFound},
    {5, errAccessDenied},
    {6, errInvalidHandle},
    {8, errOutOfMemory},
    {24, errInvalidSize},
    {31, errUnspecified},
    {32, errSharingViolation},
    {33, errSharingViolation},
    {80, errAlreadyExists},
    {183, errAlreadyExists},
    {87, errInvalidArgument},
    {160, errInvalidArgument},
    {112, errOutOfSpace},
    {122, errBufferTooSmall},
    {234, errBufferTooSmall},
    {123, errInvalidPathName},
    {127, errSymbolNotFound},
    {1168, errNotFound},
    {1347, ToResult(0x80010110)},
    {1413, errInvalidIndex},
    {1450, errInsufficientResources},
    {1460, errOperationTimeout},
    {14001, errSxsIncorrect},
};

}  // namespace

result_t ResultFromWin32Error(uint32 error) noexcept {
  for (const Win32Mapping& mapping : kWin32Mappings) {
    if (mapping.error == error) return mapping.result;
  }
  // Errors that are not listed end here, and the caller no longer sees their number.
  return errPlatformUnspecified;
}

// Call this right after the function that failed, since another API call can replace the thread's
// last error.
result_t ResultFromLastError() noexcept { return ResultFromWin32Error(GetLastError()); }

}  // namespace omu
