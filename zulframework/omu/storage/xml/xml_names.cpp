/*
 * Maps a name to its XML form and checks that form separately: the mapping itself refuses nothing,
 * so its result needs the check before it is written. The check decodes whole code points and
 * holds the first one to a narrower set than the rest.
 */
#include "xml_names.h"

#include <cstdint>

#include "xml_chars.h"

namespace services {
namespace xml {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsNameStartChar(std::uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(std::uint32_t c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

// An empty name starts with its terminator, not a letter, so it becomes "item_".
std::string XmlNameOf(const char* name) {
  if (IsAsciiLetter(name[0])) return name;
  return std::string("item_") + name;
}

bool IsWritableXmlName(const std::string& xmlName) {
  std::size_t i = 0;
  bool first = true;
  while (i < xmlName.size()) {
    std::uint32_t c = 0;
    if (!DecodeUtf8(xmlName.data(), xmlName.size(), &i, &c)) return false;
    if (first ? !IsNameStartChar(c) : !IsNameChar(c)) return false;
    first = false;
  }
  // Still true only when xmlName is empty, which is refused.
  return !first;
}

}  // namespace xml
}  // namespace services
