/*
 * Keeps the bytes, one shared position, and for each operation a call count and a pending failure.
 * The seven stream operations pass through Enter first, so a call is counted, and an injected
 * failure returned, before arguments are checked or state changes. Read, Write, Seek and SetSize
 * all move the same position, which may lie past the end of the content.
 */
#include "support/memory_io.h"

#include <algorithm>
#include <cstring>

#include "omu/result_codes.h"

namespace test_support {

using omu::errInvalidArgument;
using omu::sOk;

omu::result_t MemoryIO::QueryInterface(omu::uint32 iid, void** out) {
  if (!out) return errInvalidArgument;
  if (iid != 0 && iid != OMU_UUID_OF(omu::IIO)) {
    *out = nullptr;
    return omu::errNoInterface;
  }
  AddRef();
  *out = static_cast<omu::IIO*>(this);
  return sOk;
}

omu::result_t MemoryIO::Enter(Operation operation) {
  ++m_calls[operation];
  // A failure serves one call only: it is taken out and the slot goes back to sOk, so a retry of
  // the same operation gets through.
  const omu::result_t failure = m_failures[operation];
  m_failures[operation] = sOk;
  return failure;
}

omu::result_t MemoryIO::Read(void* buffer, omu::uint32 size, omu::uint32* read) {
  if (const omu::result_t failure = Enter(kRead)) return failure;
  if (!buffer && size > 0) return errInvalidArgument;
  // The comparison keeps the unsigned subtraction from wrapping when the position is past the end.
  // With 10 bytes and position 8, a read of 5 gets 2; at position 12 it gets 0 and still succeeds.
  const omu::uint64 available = m_position < m_content.size() ? m_content.size() - m_position : 0;
  const omu::uint32 count = static_cast<omu::uint32>(std::min<omu::uint64>(size, available));
  if (count) std::memcpy(buffer, m_content.data() + m_position, count);
  m_position += count;
  if (read) *read = count;
  return sOk;
}

omu::result_t MemoryIO::Write(const void* buffer, omu::uint32 size, omu::uint32* written) {
  if (const omu::result_t failure = Enter(kWrite)) return failure;
  if (!buffer && size > 0) return errInvalidArgument;
  // The limit is an offset in the content, not an allowance for each call. With limit 10 and
  // position 8, a write of 5 stores 2 bytes and reports 2.
  const omu::uint64 room = m_position < m_writeLimit ? m_writeLimit - m_position : 0;
  const omu::uint32 count = static_cast<omu::uint32>(std::min<omu::uint64>(size, room));
  if (m_content.size() < m_position + count) m_content.resize(m_position + count, '\0');
  if (count) std::memcpy(&m_content[m_position], buffer, count);
  m_position += count;
  if (written) *written = count;
  return sOk;
}

omu::result_t MemoryIO::Seek(omu::uint32 origin, omu::int64 offset, omu::uint64* position) {
  if (const omu::result_t failure = Enter(kSeek)) return failure;
  omu::int64 base = 0;
  switch (origin) {
    case omu::io_seek_method::Begin: base = 0; break;
    case omu::io_seek_method::Current: base = static_cast<omu::int64>(m_position); break;
    case omu::io_seek_method::End: base = static_cast<omu::int64>(m_content.size()); break;
    default: return errInvalidArgument;
  }
  // A target before the start is refused and the position stays; a target past the end is
  // accepted.
  if (base + offset < 0) return errInvalidArgument;
  m_position = static_cast<omu::uint64>(base + offset);
  if (position) *position = m_position;
  return sOk;
}

omu::result_t MemoryIO::GetPosition(omu::uint64* position) {
  if (const omu::result_t failure = Enter(kGetPosition)) return failure;
  if (!position) return errInvalidArgument;
  *position = m_position;
  return sOk;
}

omu::result_t MemoryIO::GetSize(omu::uint64* size) {
  if (const omu::result_t failure = Enter(kGetSize)) return failure;
  if (!size) return errInvalidArgument;
  *size = m_reportSize ? m_reportedSize : m_content.size();
  return sOk;
}

omu::result_t MemoryIO::SetSize(omu::uint64 size) {
  if (const omu::result_t failure = Enter(kSetSize)) return failure;
  m_content.resize(static_cast<std::size_t>(size), '\0');
  m_position = size;
  return sOk;
}

omu::result_t MemoryIO::Flush() { return Enter(kFlush); }

}  // namespace test_support
