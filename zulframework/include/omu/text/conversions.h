// Text conversions between UTF-8, UTF-16 (char16_t) and the multibyte text of
// the process, which on this platform is UTF-8 whatever the C locale says.
//
// The raw converters write into caller-provided arrays and never read past the
// end of their input. The Mbcs converters validate the whole input first and
// leave the output string untouched when it does not convert.
#pragma once

#include <cstddef>

#include "omu/types.h"
#include "omu/types/basic_string.h"

namespace omu {
namespace text {

// Writes the UTF-16 form of codePoint into out (room for two units) and returns
// the units written: one below 0x10000, a surrogate pair up to 0x10FFFF, none
// above.
uint32 EncodeUtf16(uint32 codePoint, char16_t* out) noexcept;

// Decodes count UTF-8 bytes into out, which has room for at least count units;
// returns the units written. 1- to 3-byte sequences give one unit each (their
// continuation bytes are not checked); any other byte gives one '?' and swallows
// the continuation bytes that follow it, so a 4-byte sequence becomes one '?'. A
// lead byte whose sequence runs past the end of the input gives one '?'.
std::size_t Utf8ToUtf16(const char* in, std::size_t count, char16_t* out) noexcept;

// Encodes count UTF-16 units into out, which has room for three bytes per unit;
// returns the bytes written. Each unit is encoded on its own (a surrogate pair
// becomes two 3-byte sequences).
std::size_t Utf16ToUtf8(const char16_t* in, std::size_t count, char* out) noexcept;

// UTF-16 of this process's multibyte text, as a string on the process heap; null
// gives an empty string. Throws std::bad_cast when s does not convert.
types::u16string_t ToUtf16(const char* s);

namespace detail {

// Multibyte text [first, last) to UTF-16 in out (resized to fit). A 0 byte
// becomes unit 0; characters above 0xFFFF become surrogate pairs. Returns 0, or
// 0x80000046 (out untouched) for text that does not convert, or 0x80000041 when
// out cannot grow.
result_t ConvertMbcsToUtf16(const char* first, const char* last, types::u16string_t& out) noexcept;

// UTF-16 [first, last) to multibyte text in out (resized to fit). A surrogate
// pair is one character; unit 0 becomes a 0 byte. Returns 0, or 0x80000046 (out
// untouched) for a lone surrogate, or 0x80000041 when out cannot grow.
result_t ConvertUtf16ToMbcs(const char16_t* first, const char16_t* last, types::string_t& out) noexcept;

}  // namespace detail
}  // namespace text
}  // namespace omu
