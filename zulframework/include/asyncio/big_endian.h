// Big-endian field helpers of the packet protocol.
//
// The readers take a read position and the end of the range and advance the
// position past what they read; a read that would pass the end throws
// asyncio::ProtocolException "Unexpected buffer end" and leaves the position as it
// was. The writers append to any container of bytes with push_back (a byte
// vector or a std::string).
#pragma once

#include <cstddef>
#include <cstdint>

namespace asyncio {

std::uint8_t ReadByte(const unsigned char*& position, const unsigned char* end);
std::uint16_t ReadU16(const unsigned char*& position, const unsigned char* end);
// Read as two u16, the high half first.
std::uint32_t ReadU32(const unsigned char*& position, const unsigned char* end);

// Throws "Unexpected buffer end" unless [position, end) holds at least size bytes.
void RequireBytes(const unsigned char* position, const unsigned char* end, std::size_t size);

template <class Bytes>
void AppendU16(Bytes& out, std::uint16_t value) {
  using Byte = typename Bytes::value_type;
  out.push_back(static_cast<Byte>(value >> 8));
  out.push_back(static_cast<Byte>(value & 0xff));
}

template <class Bytes>
void AppendU32(Bytes& out, std::uint32_t value) {
  AppendU16(out, static_cast<std::uint16_t>(value >> 16));
  AppendU16(out, static_cast<std::uint16_t>(value & 0xffff));
}

}  // namespace asyncio
