/*
 * Reads big-endian integers from a byte range and moves the position past them; too few bytes
 * raise a protocol error.
 */
#include "asyncio/big_endian.h"

#include "asyncio/protocol_exception.h"

namespace asyncio {

void RequireBytes(const unsigned char* position, const unsigned char* end, std::size_t size) {
  // Position must not lie beyond end: a negative distance would become a huge size and pass.
  if (static_cast<std::size_t>(end - position) < size) {
    throw ASYNCIO_PROTOCOL_ERROR("Unexpected buffer end");
  }
}

std::uint8_t ReadByte(const unsigned char*& position, const unsigned char* end) {
  RequireBytes(position, end, 1);
  return *position++;
}

std::uint16_t ReadU16(const unsigned char*& position, const unsigned char* end) {
  RequireBytes(position, end, 2);
  const std::uint16_t value = static_cast<std::uint16_t>((position[0] << 8) | position[1]);
  position += 2;
  return value;
}

std::uint32_t ReadU32(const unsigned char*& position, const unsigned char* end) {
  // Checks all four bytes first, so a failure leaves the position where it was.
  RequireBytes(position, end, 4);
  const std::uint32_t high = ReadU16(position, end);
  const std::uint32_t low = ReadU16(position, end);
  return (high << 16) | low;
}

}  // namespace asyncio
