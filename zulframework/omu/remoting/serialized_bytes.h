// The bytes a binary serializer made for one request or reply. They were taken
// from allocator and go back to it when this object ends.
#pragma once

#include "omu/allocator.h"
#include "omu/types.h"

namespace omu {
namespace remoting {
namespace detail {

class SerializedBytes {
 public:
  // REQUIRES: allocator outlives this object.
  explicit SerializedBytes(IAllocator* allocator) : m_allocator(allocator) {}
  ~SerializedBytes() {
    if (data) m_allocator->Free(data);
  }
  SerializedBytes(const SerializedBytes&) = delete;
  SerializedBytes& operator=(const SerializedBytes&) = delete;

  unsigned char* data = nullptr;
  uint32 size = 0;

 private:
  IAllocator* const m_allocator;
};

}  // namespace detail
}  // namespace remoting
}  // namespace omu
