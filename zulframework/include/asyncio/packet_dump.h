// asyncio::detail::DumpPacket: the hex-and-text dump of a packet in trace messages.
//
// Output: "DUMP size = " and the size, then one line per 16 bytes, each after a
// line feed: 16 columns of two lower-case hex digits (two spaces past the end),
// a space after every fourth column, one more space, then the row's bytes as
// characters (bytes below 0x20 as '.'), again with a space after every fourth,
// stopping at the end of the range. No line feed follows the last row.
#pragma once

#include <cstddef>

#include "asyncio/byte_range.h"

namespace asyncio {
namespace detail {

// Room for one formatted row and its terminating zero.
constexpr std::size_t kDumpRowCapacity = 64;

// Writes the zero-terminated row that starts at offset into row and returns its
// length. REQUIRES: offset < range.size.
std::size_t FormatDumpRow(const ByteRange& range, std::size_t offset, char (&row)[kDumpRowCapacity]);

// Stream: anything with operator<< for const char*, char and unsigned long long
// (the framework's trace stream).
template <class Stream>
void DumpPacket(Stream& stream, const ByteRange& range) {
  stream << "DUMP size = " << static_cast<unsigned long long>(range.size);
  char row[kDumpRowCapacity];
  for (std::size_t offset = 0; offset < range.size; offset += 16) {
    FormatDumpRow(range, offset, row);
    stream << '\n' << static_cast<const char*>(row);
  }
}

// Lets a dump be one insertion of a trace statement:
//   OMU_TRACE(tracer, 500) << "Unexpected version " << PacketDump{range};
struct PacketDump {
  ByteRange range;
};

template <class Stream>
Stream& operator<<(Stream& stream, const PacketDump& dump) {
  DumpPacket(stream, dump.range);
  return stream;
}

}  // namespace detail
}  // namespace asyncio
