// The input reader of one top-level binary deserialization.
//
// Reads never pass the current end, the end of the record being read (the
// whole input at the top); a read that would fails with 0x80000062 and leaves
// the position where it was. The current end is always a field boundary: a
// record's data that ends there before its field table does was written by an
// older table (see AtEnd).
#pragma once

#include "omu/result_codes.h"
#include "omu/serialization/binary/internal/varint.h"

namespace services {
namespace binary {

class BinaryInput {
 public:
  BinaryInput(const omu::uint8* data, omu::uint32 size) : m_data(data), m_size(size), m_end(size) {}

  omu::result_t ReadBytes(void* out, omu::uint32 count);
  omu::result_t ReadByte(omu::uint8* out) {
    if (m_position == m_end) return omu::errOutOfSpace;
    *out = m_data[m_position++];
    return omu::sOk;
  }
  // Little-endian fixed-width forms.
  omu::result_t ReadU16(omu::uint16* out) {
    if (Remaining() < 2) return omu::errOutOfSpace;
    const omu::uint8* p = m_data + m_position;
    *out = static_cast<omu::uint16>(p[0] | (p[1] << 8));
    m_position += 2;
    return omu::sOk;
  }
  omu::result_t ReadU32(omu::uint32* out) {
    if (Remaining() < 4) return omu::errOutOfSpace;
    const omu::uint8* p = m_data + m_position;
    *out = omu::uint32{p[0]} | (omu::uint32{p[1]} << 8) | (omu::uint32{p[2]} << 16) | (omu::uint32{p[3]} << 24);
    m_position += 4;
    return omu::sOk;
  }
  // At most 5 bytes (32-bit) or 10 bytes (64-bit); a longer one is malformed
  // (0x8000004b). The low 32 or 64 bits of what was assembled are kept.
  omu::result_t ReadVarint32(omu::uint32* out) {
    if (m_end - m_position < kMaxVarint32Bytes) return ReadVarint32Slow(out);
    const omu::uint32 length = DecodeVarint32(m_data + m_position, out);
    if (!length) return omu::errUnspecified;
    m_position += length;
    return omu::sOk;
  }
  omu::result_t ReadVarint64(omu::uint64* out) {
    if (m_position < m_end && m_data[m_position] < 0x80) {
      *out = m_data[m_position++];
      return omu::sOk;
    }
    return ReadVarint(10, out);
  }
  // Moves the position by count bytes.
  omu::result_t Skip(omu::uint32 count) {
    if (count > Remaining()) return omu::errOutOfSpace;
    m_position += count;
    return omu::sOk;
  }

  // The unread bytes up to the current end.
  const omu::uint8* Current() const { return m_data + m_position; }
  // The whole input, position 0 on.
  const omu::uint8* Data() const { return m_data; }
  omu::uint32 Remaining() const { return m_end - m_position; }
  omu::uint32 Position() const { return m_position; }
  omu::uint32 End() const { return m_end; }
  omu::uint32 Size() const { return m_size; }
  bool AtEnd() const { return m_position == m_end; }

  // Narrows reading to [position, end) for one record; REQUIRES: Position() <= end <= End().
  void SetEnd(omu::uint32 end) { m_end = end; }
  void SkipToEnd() { m_position = m_end; }
  // Moves to a position and current end found by a reader that walks the
  // bytes itself (Data()), or back to a position read before and the end that
  // held there, to read that data again; REQUIRES: position <= end <= Size().
  void MoveTo(omu::uint32 position, omu::uint32 end) {
    m_position = position;
    m_end = end;
  }

 private:
  omu::result_t ReadVarint(omu::uint32 maxBytes, omu::uint64* out);
  omu::result_t ReadVarint32Slow(omu::uint32* out);

  const omu::uint8* m_data;
  omu::uint32 m_size;
  omu::uint32 m_end;
  omu::uint32 m_position = 0;
};

}  // namespace binary
}  // namespace services
