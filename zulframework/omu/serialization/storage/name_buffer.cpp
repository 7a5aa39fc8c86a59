/*
 * Copies a name into a caller's buffer, cutting it to fit and always terminating what it copies.
 */
#include "omu/serialization/storage/name_buffer.h"

#include <algorithm>
#include <cstring>

namespace omu {
namespace storage {

// A null buffer asks for the size, terminator included; after a copy *size excludes it. "abcdef"
// with size 4 gives "abc", size 3 and sOk.
result_t CopyNameSizeQuery(const char* name, std::size_t length, char* buffer, uint32* size) {
  if (!size) return errInvalidArgument;
  if (!buffer) {
    *size = static_cast<uint32>(length + 1);
    return sOk;
  }
  // Keeps *size - 1 from wrapping around.
  if (*size == 0) return sOk;
  const std::size_t copied = std::min<std::size_t>(length, *size - 1);
  std::memcpy(buffer, name, copied);
  buffer[copied] = '\0';
  *size = static_cast<uint32>(copied);
  return sOk;
}

result_t CopyNameBounded(const char* name, std::size_t length, char* buffer, uint32* size) {
  if (!size || !buffer || *size == 0) return errInvalidArgument;
  const std::size_t copied = std::min<std::size_t>(length, *size - 1);
  std::memcpy(buffer, name, copied);
  buffer[copied] = '\0';
  return copied < length ? errBufferTooSmall : sOk;
}

}  // namespace storage
}  // namespace omu
