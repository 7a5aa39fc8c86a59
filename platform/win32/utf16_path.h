// UTF-16 paths and names of the Win32 stand-ins as the UTF-8 the system calls
// take, and back.
#pragma once

#include <string>

#include "win32/types.h"

namespace zulplatform {

// The UTF-8 form of the zero-terminated path; false (last error
// ERROR_INVALID_NAME) for a null path or a lone surrogate, or
// ERROR_PATH_NOT_FOUND for an empty one.
bool PathFromUtf16(LPCWSTR path, std::string& out);

// Writes the UTF-16 form of the UTF-8 name into out (room units, zero
// included); false when it does not fit. Bytes that are not UTF-8 become
// U+FFFD.
bool Utf16FromUtf8(const std::string& name, WCHAR* out, std::size_t room);

// A UTF-8 string as a UTF-16 string (same rules as above).
std::u16string Utf16FromUtf8(const std::string& name);

// Sets the last error from errno, telling a missing folder on the way
// (ERROR_PATH_NOT_FOUND) from a missing last part (ERROR_FILE_NOT_FOUND).
void SetLastErrorForPath(int errnum, const std::string& path);

}  // namespace zulplatform
