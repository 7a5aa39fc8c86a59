// Character helpers shared by the JSON reader and codec: the UTF-8 encoding of
// one code point and the value of a hex digit.
#pragma once

#include "omu/types/basic_string.h"

namespace services {
namespace json_detail {

// Writes the UTF-8 form of cp (at most 0x10FFFF; a lone surrogate gets its
// 3-byte form) into out (room for 4 bytes) and returns its length.
std::size_t EncodeUtf8(char* out, omu::uint32 cp);

// Appends the UTF-8 form of cp (at most 0x10FFFF; a lone surrogate gets its
// 3-byte form) to out.
void AppendUtf8(omu::types::string_t* out, omu::uint32 cp);

// The value of the hex digit c (either case), or -1 for another character.
int HexValue(char c);

}  // namespace json_detail
}  // namespace services
