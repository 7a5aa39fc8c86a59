// The multibyte text of this process (UTF-8, whatever the C locale says): one
// character at a time, strictly (no overlong forms, no surrogates, nothing above
// 0x10FFFF), as the runtime's mbtowc and wctomb would convert it.
#pragma once

#include <cstddef>

#include "omu/types.h"

namespace omu {
namespace text {
namespace detail {

// Decodes the character at in (available bytes > 0, *in != 0) into *codePoint
// and returns its length in bytes, or 0 when the bytes do not form a character
// (also when it would run past available).
std::size_t DecodeMultibyte(const char* in, std::size_t available, uint32* codePoint) noexcept;

// Encodes codePoint (not 0) into out (room for 4 bytes) and returns the bytes
// written, or 0 for a surrogate or a value above 0x10FFFF.
std::size_t EncodeMultibyte(uint32 codePoint, char* out) noexcept;

}  // namespace detail
}  // namespace text
}  // namespace omu
