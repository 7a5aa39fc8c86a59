// The layout of a memory trace block, a format read from outside the process
// (a core dump, a debugger):
//   [0, 8)    the address of the channel's IChannel face, 64-bit little-endian
//   [8, 56)   the marker text, no terminating zero
//   [56, 60)  zero
//   [60, 64)  the magic bytes
//   [64, ...) the data area: lines (prefix, text, CR LF), oldest first, then
//             the trailer "End of trace" and a zero byte (cut at the area's
//             end, not counted as text), then zero bytes.
#pragma once

#include <cstddef>

#include "omu/types.h"

namespace omu {
namespace tracer {
namespace memory_block {

constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kAddressOffset = 0;
constexpr std::size_t kMarkerOffset = 8;
constexpr std::size_t kMarkerSize = 48;
constexpr std::size_t kMagicOffset = 60;
constexpr std::size_t kMagicSize = 4;
constexpr uint8 kMagic[kMagicSize] = {0xd3, 0xe2, 0x97, 0xfc};
// With its zero byte.
constexpr char kTrailer[] = "End of trace";
constexpr std::size_t kTrailerSize = sizeof(kTrailer);

}  // namespace memory_block
}  // namespace tracer
}  // namespace omu
