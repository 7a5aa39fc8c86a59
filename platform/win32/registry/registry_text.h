// UTF-8 and UTF-16 conversions of the registry stand-in: names arrive as
// UTF-8 (A calls) or UTF-16 (W calls); string data is kept as UTF-16.
//
// Decoding is lenient so that every narrow text converts: 1- to 3-byte
// sequences give one unit (surrogates encoded on their own included), 4-byte
// sequences a surrogate pair, any other byte U+FFFD. Encoding writes a pair as
// one 4-byte sequence and a lone surrogate as a 3-byte one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zulplatform {
namespace registry {

std::u16string DecodeUtf8(const char* text, std::size_t size);
std::string EncodeUtf8(const char16_t* text, std::size_t units);

// A zero-terminated UTF-16 name as UTF-8 (null gives "").
std::string NarrowName(const char16_t* name);

// String data between the A form (UTF-8 bytes) and the stored UTF-16 bytes.
std::vector<unsigned char> StoredFromNarrow(const unsigned char* data, std::size_t size);
std::vector<unsigned char> NarrowFromStored(const std::vector<unsigned char>& stored);

}  // namespace registry
}  // namespace zulplatform
