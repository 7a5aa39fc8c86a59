/*
 * Converts whole buffers between UTF-8 and UTF-16, and single code points to UTF-16. The buffer
 * functions report no errors and return the number of units or bytes written. They add no
 * terminator and do not check the size of the output, so the caller must provide room for the
 * longest result.
 */
#include "omu/text/conversions.h"

namespace omu {
namespace text {
namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

uint32 EncodeUtf16(uint32 codePoint, char16_t* out) noexcept {
  if (codePoint < 0x10000) {
    out[0] = static_cast<char16_t>(codePoint);
    return 1;
  }
  if (codePoint > 0x10FFFF) return 0;
  // 0x1F600 gives 0xD800 + 0x3D = 0xD83D here and 0xDC00 + 0x200 = 0xDE00 below. The low half
  // needs no subtraction, as the low ten bits of 0x10000 are clear.
  out[0] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
  return 2;
}

// Each pass writes one unit and consumes at least one byte, so room for count units is enough.
std::size_t Utf8ToUtf16(const char* in, std::size_t count, char16_t* out) noexcept {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  std::size_t i = 0;
  std::size_t written = 0;
  while (i < count) {
    const unsigned char lead = p[i];
    const std::size_t left = count - i;
    if (lead < 0x80) {
      out[written++] = lead;
      i += 1;
    } else if ((lead & 0xE0) == 0xC0 && left >= 2) {
      out[written++] = static_cast<char16_t>(((lead & 0x1F) << 6) | (p[i + 1] & 0x3F));
      i += 2;
    } else if ((lead & 0xF0) == 0xE0 && left >= 3) {
      out[written++] =
          static_cast<char16_t>(((lead & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
      i += 3;
    } else {
      // A stray continuation byte, a 4-byte (or longer) lead, or a lead whose
      // sequence is cut off by the end of the input.
      out[written++] = u'?';
      // Skipping the continuation bytes turns a whole 4-byte sequence into one question mark
      // rather than four.
      i += 1;
      while (i < count && IsContinuation(p[i])) ++i;
    }
  }
  return written;
}

// A unit takes at most three bytes, so out needs room for 3 * count.
std::size_t Utf16ToUtf8(const char16_t* in, std::size_t count, char* out) noexcept {
  std::size_t written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const uint32 unit = in[i];
    if (unit < 0x80) {
      out[written++] = static_cast<char>(unit);
    } else if (unit < 0x800) {
      out[written++] = static_cast<char>(0xC0 | (unit >> 6));
      out[written++] = static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out[written++] = static_cast<char>(0xE0 | (unit >> 12));
      out[written++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out[written++] = static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return written;
}

}  // namespace text
}  // namespace omu
