/*
 * Writes one dump row as text: up to 16 bytes in hex, then the same bytes as characters.
 */
#include "asyncio/packet_dump.h"

#include <cstdio>

namespace asyncio {
namespace detail {

namespace {

constexpr std::size_t kRowBytes = 16;
constexpr std::size_t kGroup = 4;

}  // namespace

// A full row takes 36 characters of hex, one blank and 20 of text, so 57 plus the terminator. The
// returned length leaves the terminator out.
std::size_t FormatDumpRow(const ByteRange& range, std::size_t offset, char (&row)[kDumpRowCapacity]) {
  std::size_t length = 0;
  auto put = [&](char c) { row[length++] = c; };
  for (std::size_t column = 0; column < kRowBytes; ++column) {
    // Blanks stand in for absent bytes, so the text part starts at index 37 even in a short row.
    if (offset + column < range.size) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02hx",
                    static_cast<unsigned short>(static_cast<unsigned char>(range.data[offset + column])));
      put(digits[0]);
      put(digits[1]);
    } else {
      put(' ');
      put(' ');
    }
    if ((column + 1) % kGroup == 0) put(' ');
  }
  put(' ');
  for (std::size_t column = 0; column < kRowBytes && offset + column < range.size; ++column) {
    const unsigned char byte = static_cast<unsigned char>(range.data[offset + column]);
    put(byte < 0x20 ? '.' : static_cast<char>(byte));
    if ((column + 1) % kGroup == 0) put(' ');
  }
  row[length] = '\0';
  return length;
}

}  // namespace detail
}  // namespace asyncio
