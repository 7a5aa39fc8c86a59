/*
 * Reads raw bytes and variable-length numbers from a bounded buffer; a read that fails here leaves
 * the position where it was.
 */
#include "omu/serialization/binary/binary_input.h"

#include <cstring>

namespace services {
namespace binary {

using omu::result_t;
using omu::uint32;
using omu::uint64;
using omu::uint8;

result_t BinaryInput::ReadBytes(void* out, uint32 count) {
  if (count > Remaining()) return omu::errOutOfSpace;
  if (count) std::memcpy(out, m_data + m_position, count);
  m_position += count;
  return omu::sOk;
}

result_t BinaryInput::ReadVarint(uint32 maxBytes, uint64* out) {
  uint64 value = 0;
  uint32 position = m_position;
  for (uint32 i = 0; i < maxBytes; ++i) {
    if (position == m_end) return omu::errOutOfSpace;
    const uint8 byte = m_data[position++];
    // Groups arrive most significant first: the bytes 0x81 0x00 give (1 << 7) | 0 = 128.
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) {
      m_position = position;
      *out = value;
      return omu::sOk;
    }
  }
  // The last byte allowed still had its continuation bit set, so the number has no end.
  return omu::errUnspecified;
}

result_t BinaryInput::ReadVarint32Slow(uint32* out) {
  uint64 value = 0;
  const result_t result = ReadVarint(5, &value);
  if (omu::Succeeded(result)) *out = static_cast<uint32>(value);
  return result;
}

}  // namespace binary
}  // namespace services
