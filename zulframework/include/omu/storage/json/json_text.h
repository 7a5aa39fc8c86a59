// Reading a JSON value from an input and writing one to an output.
//
// JsonParseValue reads one value (with the whitespace around it) from input into
// *slot, making values with allocator (null: the process heap). Bare tokens
// (numbers, true, false, null and any other word) become bare scalars, not
// validated. Hash keys are followed by ":" or "=>", so what the writer writes in
// either layout reads back. Escapes: \" \/ \\ \b \f \n \r \t and \uXXXX (a
// surrogate pair joined, stored as UTF-8). Lists and hashes nested more than
// kJsonMaxDepth deep, a bad escape, a lone surrogate, an unterminated string or
// an unexpected character give 0x80000040; an empty input 0x8000006a. On
// failure the lists and hashes read so far stay in *slot for its owner to
// destroy. Throws std::bad_alloc (and then leaves nothing behind). Input over
// memory (JsonInputRange) and over a stream (JsonInputIO) is read a buffer at
// a time; any other IJsonInput one character at a time.
//
// WriteJsonValue writes value (null: the text null) in the format's layout;
// 0, the failing value's code, or 0x80000041 when the output lost characters.
// WriteJsonString writes text with the writer's escapes, without the quotes.
#pragma once

#include <cstddef>

#include "omu/storage/json/json_io.h"
#include "omu/storage/json/json_value.h"

namespace omu {
struct IAllocator;
}

namespace services {

constexpr omu::uint32 kJsonMaxDepth = 512;

omu::result_t JsonParseValue(IJsonInput* input, IJsonValue** slot, omu::IAllocator* allocator);

omu::result_t WriteJsonValue(const IJsonValue* value, IJsonOutput* out, bool newlineBefore, omu::uint32 indent,
                             const JsonFormat& format);
omu::result_t WriteJsonString(IJsonOutput* out, const char* text, std::size_t length);

}  // namespace services
