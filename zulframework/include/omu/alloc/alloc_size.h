// Narrowing of allocation sizes to the 32-bit sizes of omu::IAllocator: a size
// that does not fit is an allocation failure (std::bad_alloc), never a silently
// truncated block.
#pragma once

#include <cstddef>
#include <limits>
#include <new>

#include "omu/types.h"

namespace omu {
namespace detail {

// `count` objects of `size` bytes each as an IAllocator size; throws
// std::bad_alloc when the product overflows or exceeds 32 bits.
inline uint32 CheckedAllocSize(std::size_t count, std::size_t size = 1) {
  constexpr std::size_t kMax = std::numeric_limits<uint32>::max();
  if (size != 0 && count > kMax / size) throw std::bad_alloc();
  return static_cast<uint32>(count * size);
}

}  // namespace detail
}  // namespace omu
