/*
 * Appends bytes to a caller's buffer, to blocks from an allocator, or merely to a count. WriteSlow
 * asks Grow for room when the capacity runs out. Without an allocator, Grow switches to measuring
 * if that is allowed; from then on WriteSlow advances the size but stores nothing.
 */
#include "omu/serialization/binary/binary_output.h"

#include <algorithm>

#include "omu/serialization/binary/internal/varint.h"

namespace services {
namespace binary {

using omu::result_t;
using omu::uint32;
using omu::uint64;
using omu::uint8;

BinaryOutput::BinaryOutput(omu::IAllocator* allocator, uint8* buffer, uint32 capacity, bool measuringAllowed)
    : m_allocator(allocator),
      m_callerBuffer(buffer),
      m_data(buffer),
      m_capacity(buffer ? capacity : 0),
      m_measuringAllowed(measuringAllowed) {}

BinaryOutput::~BinaryOutput() {
  if (OwnsData() && !m_released) m_allocator->Free(m_data);
}

result_t BinaryOutput::WriteSlow(const void* bytes, uint32 count) {
  // Summed in 64 bits, so a total past the 32-bit limit is caught instead of wrapping.
  const uint64 needed = uint64{m_size} + count;
  if (needed > 0xFFFFFFFFu) return omu::errBufferTooSmall;
  if (!m_overflowed && needed > m_capacity) {
    const result_t grown = Grow(needed);
    if (omu::Failed(grown)) return grown;
  }
  if (m_overflowed) {
    // Measuring: count only.
    m_capacity = std::max<uint32>(m_capacity, static_cast<uint32>(needed));
    m_size = static_cast<uint32>(needed);
    return omu::sOk;
  }
  std::memcpy(m_data + m_size, bytes, count);
  m_size = static_cast<uint32>(needed);
  return omu::sOk;
}

result_t BinaryOutput::Grow(uint64 needed) {
  // Half as much again, but no less than needed + 1: capacity 100 with 120 needed gives max(150,
  // 121) = 150.
  const uint64 grown = std::max<uint64>(uint64{m_capacity} + m_capacity / 2, needed + 1);
  if (grown > 0xFFFFFFFFu) return m_allocator ? omu::errOutOfMemory : omu::errBufferTooSmall;
  const uint32 capacity = static_cast<uint32>(grown);
  if (m_allocator) {
    uint8* block = static_cast<uint8*>(m_allocator->Alloc(capacity));
    if (!block) return omu::errOutOfMemory;
    if (m_size) std::memcpy(block, m_data, m_size);
    // Must follow the copy above, which still reads the old block.
    if (OwnsData()) m_allocator->Free(m_data);
    m_data = block;
    m_capacity = capacity;
    return omu::sOk;
  }
  if (m_measuringAllowed) {
    m_capacity = capacity;
    m_overflowed = true;
    return omu::sOk;
  }
  return omu::errBufferTooSmall;
}

result_t BinaryOutput::WriteVarintSlow(uint64 value) {
  uint8 bytes[kMaxVarint64Bytes] = {};
  const uint32 length = EncodeVarint(value, bytes);
  return WriteSlow(bytes, length);
}

}  // namespace binary
}  // namespace services
