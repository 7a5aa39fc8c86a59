/*
 * Checks UTF-8 text and rewrites surrogate pairs that were encoded as two 3-byte sequences. Both
 * validity checks pass plain ASCII directly and hand longer sequences to the one decoder, which
 * moves the index past a sequence only when it accepts it. That decoder refuses encoded
 * surrogates, so text that may hold such pairs has to go through the joining step before it is
 * checked.
 */
#include "xml_chars.h"

#include <cstring>

#include "omu/text/conversions.h"

namespace services {
namespace xml {

namespace {

// The surrogate whose 3-byte sequence starts at p (ED, then A0-BF, then a
// continuation byte), or 0. REQUIRES: three bytes readable at p.
char16_t SurrogateAt(const char* p) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  if (b[0] != 0xED || b[1] < 0xA0 || b[1] > 0xBF || (b[2] & 0xC0) != 0x80) return 0;
  // ED A0 BD gives 0xD000 | 0x20 << 6 | 0x3D = 0xD83D.
  return static_cast<char16_t>(0xD000 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F));
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

bool DecodeUtf8(const char* text, std::size_t size, std::size_t* i, std::uint32_t* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[*i]);
  std::size_t extra = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) {
    value = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
  } else {
    return false;
  }
  // The last byte sits at *i + extra, so this bound must hold before the loop reads ahead.
  if (*i + extra >= size) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[*i + k]);
    if ((c & 0xC0) != 0x80) return false;
    value = (value << 6) | (c & 0x3F);
  }
  // Indexed by the number of continuation bytes: E0 80 80 decodes to 0, below 0x800, and is
  // refused as overlong.
  static const std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *i += extra + 1;
  *codePoint = value;
  return true;
}

bool IsUtf8(const char* text, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t codePoint = 0;
    if (!DecodeUtf8(text, size, &i, &codePoint)) return false;
  }
  return true;
}

bool IsXmlText(const char* text, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80) {
      ++i;
      continue;
    }
    if (c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    std::uint32_t codePoint = 0;
    if (c < 0x20 || !DecodeUtf8(text, size, &i, &codePoint)) return false;
    if (codePoint == 0xFFFE || codePoint == 0xFFFF) return false;
  }
  return true;
}

bool JoinSurrogatePairs(const char* text, std::size_t size, std::string* joined) {
  constexpr std::size_t kPairBytes = 6;
  std::string out;
  std::size_t copied = 0;
  std::size_t i = 0;
  while (size - i >= kPairBytes) {
    // The search stops five bytes short of the end, so that six bytes are readable at a match, as
    // the two SurrogateAt calls need.
    const void* lead = std::memchr(text + i, 0xED, size - i - kPairBytes + 1);
    if (!lead) break;
    i = static_cast<std::size_t>(static_cast<const char*>(lead) - text);
    const char16_t pair[2] = {SurrogateAt(text + i), SurrogateAt(text + i + 3)};
    omu::types::string_t character;
    if (!IsHighSurrogate(pair[0]) || !IsLowSurrogate(pair[1]) ||
        omu::Failed(omu::text::detail::ConvertUtf16ToMbcs(pair, pair + 2, character))) {
      // Nothing is copied here: the skipped bytes go out with the next joined pair or with the
      // tail.
      ++i;
      continue;
    }
    out.append(text + copied, i - copied);
    out.append(character.data(), character.size());
    i += kPairBytes;
    copied = i;
  }
  // A joined pair leaves copied at 6 or more, so 0 means that none was found.
  if (copied == 0) return false;
  out.append(text + copied, size - copied);
  joined->swap(out);
  return true;
}

}  // namespace xml
}  // namespace services
