// The text form of a tagged value in an XML document, and the reading of such a
// text into the type the caller asks for.
//
// Writing: bool "1"/"0"; 8/16/32-bit numbers in unsigned 32-bit decimal (signed
// ones sign-extended first, so -1 gives 4294967295); 64-bit numbers and
// date-times in unsigned 64-bit decimal; doubles with eight significant digits;
// strings as UTF-8; byte vectors and ranges as two upper-case hexadecimal digits
// per byte. A reference tag converts the referenced value.
//
// Reading (by the tag of the caller's variant): numbers skip leading white
// space, take "0x"/"0X" as hexadecimal, and are cut to the tag's width (bool:
// low 32 bits not 0); doubles in C notation; strings from UTF-8; byte ranges and
// vectors from hexadecimal pairs. An empty variant receives a UTF-16 string.
#pragma once

#include <cstddef>
#include <string>

#include "omu/result_codes.h"
#include "omu/types/variant.h"

namespace services {
namespace xml {

// The text of value. 0x8000004b for a tag without a text form (interfaces,
// records, tag 1, unknown tags); 0x80000046 for a string that is not valid UTF-8,
// holds an unpaired surrogate or a character XML cannot carry.
omu::result_t ValueToText(const omu::types::variant_t& value, std::string* text);

// Converts text into the type of *value by the rules above and stores it (by
// reference for a reference tag). 0x8000005d, with *value and the referenced
// value unchanged, for text that does not convert; tags without a text form
// (interfaces, records, tag 1, unknown tags) read nothing and give 0.
// REQUIRES: text[length] == '\0'.
omu::result_t TextToValue(const char* text, std::size_t length, omu::types::variant_t* value);

}  // namespace xml
}  // namespace services
