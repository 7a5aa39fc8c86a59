// The characters an XML 1.0 document can carry, and UTF-8 decoding for the checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace services {
namespace xml {

// Decodes the UTF-8 sequence at text[*i] (advancing *i past it) into *codePoint;
// false for a malformed, overlong or surrogate sequence or one cut by the end.
// REQUIRES: *i < size.
bool DecodeUtf8(const char* text, std::size_t size, std::size_t* i, std::uint32_t* codePoint);

// Whether text is valid UTF-8 (no malformed sequence, none cut by the end).
bool IsUtf8(const char* text, std::size_t size);

// Whether text is valid UTF-8 made only of characters XML can carry (tab, LF, CR
// and everything from U+0020 but U+FFFE and U+FFFF).
bool IsXmlText(const char* text, std::size_t size);

}  // namespace xml
}  // namespace services
