// The characters an XML 1.0 document can carry, UTF-8 decoding for the checks,
// and the repair of characters above U+FFFF written one UTF-16 unit at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// A writer that encodes UTF-16 unit by unit leaves a character above U+FFFF as
// two 3-byte sequences, a high surrogate's followed by a low one's (ED A0 BD
// ED B8 80 for U+1F600). Fills *joined with text in which every such pair is the
// character's 4-byte sequence and returns true; returns false (joined untouched)
// when text holds no pair. Lone or reversed surrogates stay as they are.
bool JoinSurrogatePairs(const char* text, std::size_t size, std::string* joined);

}  // namespace xml
}  // namespace services
