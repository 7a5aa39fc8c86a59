// The English text of every result code and the mapping of Win32 error numbers onto
// result codes (the only one in the system).
#pragma once

#include "omu/types.h"
#include "omu/types/basic_string.h"

namespace omu {

// The code's text as a static UTF-16 literal: the listed codes have their own,
// other platform-facility codes "Unknown platform result code", anything else
// "Unknown result code".
const char16_t* GetResultCodeText(result_t code) noexcept;

// GetResultCodeText as a string on the process heap.
types::u16string_t GetResultCodeDescription(result_t code);

// The result code of a Win32 error number; an unlisted number gives 0x80010100.
result_t ResultFromWin32Error(uint32 error) noexcept;

// ResultFromWin32Error of the calling thread's last error (GetLastError).
result_t ResultFromLastError() noexcept;

}  // namespace omu
