/*
 * Walks bytes with one running index, decoding one sequence at a time; both checks stop at the
 * first bad sequence and step over plain ASCII without the decoder. An empty text passes both,
 * since their loops never start.
 */
#include "xml_chars.h"

namespace services {
namespace xml {

// On failure neither *i nor *codePoint changes. Bytes E2 82 AC give 2, then 0x82, then 0x20AC.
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
  if (*i + extra >= size) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[*i + k]);
    if ((c & 0xC0) != 0x80) return false;
    value = (value << 6) | (c & 0x3F);
  }
  // Indexed by the number of continuation bytes: E0 80 80 decodes to 0, below 0x800, so this
  // overlong form is refused. Leads C0 and C1 could only start overlong forms and were refused
  // above.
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

}  // namespace xml
}  // namespace services
