// The output buffer of one top-level binary serialization.
//
// Bytes go at the end; only length patches write at a remembered position. The
// buffer starts as the caller's block (which it never frees or changes once it
// has been outgrown) or as nothing. When a write does not fit:
//   - with an allocator, a block of max(capacity * 3 / 2, needed + 1) bytes
//     replaces the current one (copying what was written);
//   - without one, in measuring mode, the buffer stops storing and only counts;
//   - otherwise the write fails with 0x80000044.
// A block taken from the allocator belongs to the buffer until Release() hands
// it to the caller; the destructor frees it otherwise.
#pragma once

#include <cstring>

#include "omu/allocator.h"
#include "omu/result_codes.h"
#include "omu/serialization/binary/internal/varint.h"

namespace services {
namespace binary {

class BinaryOutput {
 public:
  // REQUIRES: buffer is null exactly when capacity is 0.
  BinaryOutput(omu::IAllocator* allocator, omu::uint8* buffer, omu::uint32 capacity, bool measuringAllowed);
  ~BinaryOutput();
  BinaryOutput(const BinaryOutput&) = delete;
  BinaryOutput& operator=(const BinaryOutput&) = delete;

  omu::result_t Write(const void* bytes, omu::uint32 count) {
    if (HasRoom(count)) {
      std::memcpy(m_data + m_size, bytes, count);
      m_size += count;
      return omu::sOk;
    }
    return WriteSlow(bytes, count);
  }
  omu::result_t WriteByte(omu::uint8 value) {
    if (HasRoom(1)) {
      m_data[m_size++] = value;
      return omu::sOk;
    }
    return WriteSlow(&value, 1);
  }
  // Little-endian fixed-width forms.
  omu::result_t WriteU16(omu::uint16 value) {
    const omu::uint8 bytes[2] = {static_cast<omu::uint8>(value & 0xFF), static_cast<omu::uint8>((value >> 8) & 0xFF)};
    return Write(bytes, 2);
  }
  omu::result_t WriteU32(omu::uint32 value) {
    omu::uint8 bytes[4];
    StoreU32(bytes, value);
    return Write(bytes, 4);
  }
  omu::result_t WriteVarint(omu::uint64 value) {
    if (HasRoom(kMaxVarint64Bytes)) {
      m_size += EncodeVarint(value, m_data + m_size);
      return omu::sOk;
    }
    return WriteVarintSlow(value);
  }

  // The room at the end when count bytes fit without growing (null otherwise),
  // for encoding straight into the buffer; Commit then counts what was put there.
  omu::uint8* Room(omu::uint64 count) {
    return count <= m_capacity - m_size && !m_overflowed ? m_data + m_size : nullptr;
  }
  // REQUIRES: count is at most the room last asked for.
  void Commit(omu::uint32 count) { m_size += count; }

  // Overwrites the four bytes at position with value, little-endian.
  // REQUIRES: position + 4 <= Size().
  void PatchU32(omu::uint32 position, omu::uint32 value) {
    if (!m_overflowed && m_data) StoreU32(m_data + position, value);
  }

  // Bytes written (or counted while measuring).
  omu::uint32 Size() const { return m_size; }
  bool Overflowed() const { return m_overflowed; }
  // The block holding the stream: the caller's or one taken from the allocator.
  omu::uint8* Data() const { return m_data; }
  // True when Data() came from the allocator (the caller then owns it after Release()).
  bool OwnsData() const { return m_data != nullptr && m_data != m_callerBuffer; }
  // Hands an allocated block over to the caller: the destructor no longer frees it.
  void Release() { m_released = true; }

 private:
  static void StoreU32(omu::uint8* out, omu::uint32 value) {
    out[0] = static_cast<omu::uint8>(value & 0xFF);
    out[1] = static_cast<omu::uint8>((value >> 8) & 0xFF);
    out[2] = static_cast<omu::uint8>((value >> 16) & 0xFF);
    out[3] = static_cast<omu::uint8>((value >> 24) & 0xFF);
  }
  bool HasRoom(omu::uint32 count) const { return count <= m_capacity - m_size && !m_overflowed; }
  omu::result_t WriteSlow(const void* bytes, omu::uint32 count);
  omu::result_t WriteVarintSlow(omu::uint64 value);
  omu::result_t Grow(omu::uint64 needed);

  omu::IAllocator* m_allocator;
  omu::uint8* m_callerBuffer;
  omu::uint8* m_data;
  omu::uint32 m_capacity;
  omu::uint32 m_size = 0;
  bool m_measuringAllowed;
  bool m_overflowed = false;
  bool m_released = false;
};

}  // namespace binary
}  // namespace services
