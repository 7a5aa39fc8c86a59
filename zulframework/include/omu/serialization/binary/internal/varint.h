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

// Writes the VarintLength(value) bytes of value into out and returns their
// number; filled from the last (least significant) group backwards.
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

// Reads a 32-bit varint from p (at least kMaxVarint32Bytes readable) into
// *value; returns the bytes it took, 0 when it runs past 5 bytes (malformed).
inline omu::uint32 DecodeVarint32(const omu::uint8* p, omu::uint32* value) {
  // Unrolled: each further byte shifts the value by 7 bits (the top ones are
  // dropped) and ends it when bit 7 is clear.
  omu::uint32 byte = p[0];
  omu::uint32 assembled = byte;
  if (byte < 0x80) {
    *value = assembled;
    return 1;
  }
  byte = p[1];
  assembled = ((assembled & 0x7F) << 7) | (byte & 0x7F);
  if (byte < 0x80) {
    *value = assembled;
    return 2;
  }
  byte = p[2];
  assembled = (assembled << 7) | (byte & 0x7F);
  if (byte < 0x80) {
    *value = assembled;
    return 3;
  }
  byte = p[3];
  assembled = (assembled << 7) | (byte & 0x7F);
  if (byte < 0x80) {
    *value = assembled;
    return 4;
  }
  byte = p[4];
  assembled = (assembled << 7) | (byte & 0x7F);
  if (byte < 0x80) {
    *value = assembled;
    return 5;
  }
  return 0;
}

}  // namespace binary
}  // namespace services
