// Shared check of the kinds that exist only unnamed here.
#pragma once

#include "win32/error_codes.h"
#include "win32/last_error.h"
#include "win32/types.h"

namespace zulplatform {

inline bool IsUnnamed(LPCWSTR name) { return !name || name[0] == u'\0'; }

// True for an unnamed object; otherwise false with ERROR_NOT_SUPPORTED.
inline bool RequireUnnamed(LPCWSTR name) {
  if (IsUnnamed(name)) return true;
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace zulplatform
