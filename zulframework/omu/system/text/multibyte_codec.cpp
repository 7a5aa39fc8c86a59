/*
 * Converts a single character between UTF-8 bytes and its code point, without tables or state.
 * Decoding takes the length from the lead byte, collects six bits from each byte after it and
 * judges only the finished value; encoding takes the length from the size of the value. Both sides
 * refuse surrogates through the same test.
 */
#include "multibyte_codec.h"

namespace omu {
namespace text {
namespace detail {
namespace {

bool IsSurrogate(uint32 codePoint) { return codePoint >= 0xD800 && codePoint <= 0xDFFF; }

}  // namespace

std::size_t DecodeMultibyte(const char* in, std::size_t available, uint32* codePoint) noexcept {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  const unsigned char lead = p[0];
  std::size_t length;
  uint32 value;
  uint32 smallest;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    // The lowest value that needs this many bytes. C0 80 decodes to 0, which is below 0x80, so the
    // final check refuses it as overlong.
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    smallest = 0x10000;
  } else {
    return 0;
  }
  // Must precede the loop, which would otherwise read past the input.
  if (length > available) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    value = (value << 6) | (p[i] & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || IsSurrogate(value)) return 0;
  *codePoint = value;
  return length;
}

std::size_t EncodeMultibyte(uint32 codePoint, char* out) noexcept {
  if (IsSurrogate(codePoint) || codePoint > 0x10FFFF) return 0;
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

}  // namespace detail
}  // namespace text
}  // namespace omu
