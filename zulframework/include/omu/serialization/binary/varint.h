// The variable-length integer of the binary stream format: 7 bits per byte,
// most significant group first, bit 7 set on every byte but the last. A 32-bit
// value takes 1 to 5 bytes, a 64-bit value 1 to 10.
#pragma once

#include "omu/types.h"

namespace services {
namespace binary {

constexpr omu::uint32 kMaxVarint32Bytes = 5;
constexpr omu::uint32 kMaxVarint64Bytes = 10;

// Bytes that EncodeVarint writes for value: one per started group of 7 bits.
inline omu::uint32 VarintLength(omu::uint64 value) {
  const omu::uint32 bits = 64 - static_cast<omu::uint32>(__builtin_clzll(value | 1));
  return (bits + 6) / 7;
}

// Writes value into out (room for kMaxVarint64Bytes) and returns the bytes
// written, filled from the last (least significant) group backwards.
inline omu::uint32 EncodeVarint(omu::uint64 value, omu::uint8* out) {
  if (value < 0x80) {
    out[0] = static_cast<omu::uint8>(value);
    return 1;
  }
  const omu::uint32 length = VarintLength(value);
  omu::uint8* group = out + length - 1;
  *group = static_cast<omu::uint8>(value & 0x7F);
  while (group != out) {
    value >>= 7;
    *--group = static_cast<omu::uint8>(value | 0x80);
  }
  return length;
}

}  // namespace binary
}  // namespace services
