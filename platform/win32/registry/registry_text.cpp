/*
 * Converts registry names and string data between UTF-8 and UTF-16. DecodeUtf8 and EncodeUtf8 do
 * the work on counted text, so embedded zeros pass through; the other functions measure a name or
 * repack stored bytes around them. No state is shared.
 */
#include "registry_text.h"

#include <cstring>

#include "../unicode_units.h"

namespace zulplatform {
namespace registry {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::u16string DecodeUtf8(const char* text, std::size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::u16string out;
  // One byte yields at most one unit, as four bytes make a pair, so this never has to grow.
  out.reserve(size);
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = p[i];
    std::size_t length = 0;
    unsigned long cp = 0;
    if (c < 0x80) {
      length = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      cp = c & 0x07;
    }
    // Stays false for a stray continuation byte or a lead of 0xF8 and above, where length is 0,
    // and for a sequence cut off by the end, which keeps p[i + k] in range.
    bool valid = length != 0 && i + length <= size;
    for (std::size_t k = 1; valid && k < length; ++k) {
      if (!IsContinuation(p[i + k])) valid = false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (!valid || cp > 0x10FFFF) {
      out += kReplacement;
      // Skips one byte only, so decoding resumes at the next one: E2 41 gives U+FFFD and then 'A'.
      ++i;
      continue;
    }
    AppendUtf16(out, static_cast<char32_t>(cp));
    i += length;
  }
  return out;
}

std::string EncodeUtf8(const char16_t* text, std::size_t units) {
  std::string out;
  out.reserve(units * 3);
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendUtf8(out, 0x10000 + ((static_cast<unsigned long>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string NarrowName(const char16_t* name) {
  if (!name) return std::string();
  std::size_t units = 0;
  while (name[units]) ++units;
  return EncodeUtf8(name, units);
}

std::vector<unsigned char> StoredFromNarrow(const unsigned char* data, std::size_t size) {
  const std::u16string wide = DecodeUtf8(reinterpret_cast<const char*>(data), size);
  std::vector<unsigned char> stored(wide.size() * sizeof(char16_t));
  if (!stored.empty()) std::memcpy(stored.data(), wide.data(), stored.size());
  return stored;
}

std::vector<unsigned char> NarrowFromStored(const std::vector<unsigned char>& stored) {
  // The division drops an odd last byte: 5 stored bytes give 2 units. Copying into a u16string
  // avoids reading char16_t through a byte buffer.
  std::u16string wide(stored.size() / sizeof(char16_t), u'\0');
  if (!wide.empty()) std::memcpy(&wide[0], stored.data(), wide.size() * sizeof(char16_t));
  const std::string narrow = EncodeUtf8(wide.data(), wide.size());
  return std::vector<unsigned char>(narrow.begin(), narrow.end());
}

}  // namespace registry
}  // namespace zulplatform
