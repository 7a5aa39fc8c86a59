// The variable-length integer of the binary stream format: 7 bits per byte,
// most significant group first, bit 7 set on every byte but the last. A 32-bit
// value takes 1 to 5 bytes, a 64-bit value 1 to 10.
#pragma once

#include "omu/types.h"

namespace services {
namespace binary {

constexpr omu::uint32 kMaxVarint32Bytes = 5;
constexpr omu::uint32 kMaxVarint64Bytes = 10;

// Bytes that EncodeVarint writes for value.
inline omu::uint32 VarintLength(omu::uint64 value) {
  omu::uint32 length = 1;
  while (value >>= 7) ++length;
  return length;
}

// Writes value into out (room for kMaxVarint64Bytes) and returns the bytes written.
inline omu::uint32 EncodeVarint(omu::uint64 value, omu::uint8* out) {
  if (value < 0x80) {
    out[0] = static_cast<omu::uint8>(value);
    return 1;
  }
  const omu::uint32 length = VarintLength(value);
  for (omu::uint32 i = 0; i < length; ++i) {
    const omu::uint32 shift = 7 * (length - 1 - i);
    const omu::uint8 group = static_cast<omu::uint8>((value >> shift) & 0x7F);
    out[i] = i + 1 < length ? static_cast<omu::uint8>(group | 0x80) : group;
  }
  return length;
}

}  // namespace binary
}  // namespace services
