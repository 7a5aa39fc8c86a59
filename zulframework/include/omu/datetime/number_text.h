// Writers of numbers and text into framework strings, each appending to out
// and returning the number of characters (code units) it appended.
//
// Padding: width - (characters of the field) when positive, placed as the
// spec's alignment says. Narrow writers pad only with a fill that is one byte
// of the process's multibyte text (UTF-8: code points 0-0x7F; 0 pads with 0
// bytes); wide writers only with a fill up to 0xFFFF. Another fill writes, and
// counts, no padding. Strings may throw what their growth throws
// (std::bad_alloc, std::length_error).
#pragma once

#include <cstddef>

#include "omu/datetime/format_spec.h"
#include "omu/types.h"
#include "omu/types/basic_string.h"

namespace omu {
namespace detail {

// Digits of integers, most significant first.
constexpr const char kDigitSet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr uint32 kMaxRadix = 36;

// value in radix (clamped to 2-36; spec.radix is not read) after prefix
// (prefixLength units, may be 0). With no prefix and spec.showbase set the
// prefix is "0x" for radix 16 and "0" for radix 8. Signs are the caller's:
// "-" as the prefix and the magnitude as the value.
uint32 AppendIntegerNarrow(types::string_t& out, const FormatSpec& spec, uint32 value, uint32 radix,
                           const char* prefix, uint32 prefixLength);
uint32 AppendIntegerWide(types::u16string_t& out, const FormatSpec& spec, uint32 value,
                         uint32 radix, const char16_t* prefix, uint32 prefixLength);

// prefix and digits with padding: before the prefix (alignment > 0), between
// the two (0) or after the digits (< 0).
uint32 AppendFieldNarrow(types::string_t& out, const FormatSpec& spec, const char* prefix,
                         uint32 prefixLength, const char* digits, uint32 digitCount);
uint32 AppendFieldWide(types::u16string_t& out, const FormatSpec& spec, const char16_t* prefix,
                       uint32 prefixLength, const char16_t* digits, uint32 digitCount);

// The zero-terminated multibyte text (null counts as empty), at most
// spec.precision bytes when it is not negative, widened into out. Padding is
// width minus the bytes taken, before the text for alignment >= 0, after it
// otherwise.
uint32 AppendStringWide(types::u16string_t& out, const FormatSpec& spec, const char* text);

// count bytes of multibyte text widened character by character (characters
// above 0xFFFF as surrogate pairs; a 0 byte becomes unit 0); a character that
// does not convert ends the text there.
uint32 WidenAndAppend(types::u16string_t& out, const char* text, std::size_t count);

}  // namespace detail
}  // namespace omu
