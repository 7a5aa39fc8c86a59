// Little-endian fields of the built-in methods' requests and replies.
#pragma once

#include "omu/remoting/marshal_context.h"
#include "omu/types/vector.h"

namespace omu {
namespace remoting {
namespace detail {

// The two halves of a handle.
inline uint32 LowHalf(uint64 handle) { return static_cast<uint32>(handle); }
inline uint32 HighHalf(uint64 handle) { return static_cast<uint32>(handle >> 32); }

inline uint32 ReadU32(const uint8* at) {
  return static_cast<uint32>(at[0]) | static_cast<uint32>(at[1]) << 8 | static_cast<uint32>(at[2]) << 16 |
         static_cast<uint32>(at[3]) << 24;
}

inline uint64 ReadU64(const uint8* at) {
  return static_cast<uint64>(ReadU32(at)) | static_cast<uint64>(ReadU32(at + 4)) << 32;
}

inline void WriteU32(uint8* at, uint32 value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8>(value >> (8 * i));
}

inline void WriteU64(uint8* at, uint64 value) {
  WriteU32(at, static_cast<uint32>(value));
  WriteU32(at + 4, static_cast<uint32>(value >> 32));
}

// Makes reply exactly the 12 bytes {result, handle}. Throws std::bad_alloc.
inline void SetHandleReply(types::vector_t<uint8>& reply, result_t result, uint64 handle) {
  reply.resize(kHandleReplySize);
  WriteU32(reply.data(), static_cast<uint32>(result));
  WriteU64(reply.data() + 4, handle);
}

}  // namespace detail
}  // namespace remoting
}  // namespace omu
