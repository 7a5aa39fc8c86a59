/*
 * Turns code points into UTF-8 bytes and hex digits into numbers, without any state. AppendUtf8
 * picks the length by range, then puts the top bits in the lead byte and six bits in each
 * following byte.
 */
#include "json_utf8.h"

namespace services {
namespace json_detail {

void AppendUtf8(omu::types::string_t* out, omu::uint32 cp) {
  char bytes[4];
  int n;
  if (cp < 0x80) {
    bytes[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    // For example, 0x20AC splits into 2, 0x02 and 0x2C, giving the bytes E2 82 AC.
    bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out->append(bytes, static_cast<omu::types::string_t::size_type>(n));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace json_detail
}  // namespace services
