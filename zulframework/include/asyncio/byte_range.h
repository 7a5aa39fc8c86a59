// asyncio::ByteRange: a read-only view of bytes that someone else owns.
#pragma once

#include <cstddef>

namespace asyncio {

struct ByteRange {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

}  // namespace asyncio
