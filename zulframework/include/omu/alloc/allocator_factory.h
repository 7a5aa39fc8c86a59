// omu::IAllocatorFactory: makes allocators over private heaps. Each allocator
// owns its heap; releasing its last reference destroys the heap together with
// every block still in it, so everything made from it must be gone first.
#pragma once

#include "omu/allocator.h"
#include "omu/rtl/iobject.h"

namespace omu {

struct IAllocatorFactory : IObject {
  OMU_INTERFACE_ID(0x8b877874);

  // Slot 3: flags bit 0 set gives an allocator whose Alloc zeroes the block;
  // otherwise as slot 4. *out is null on failure.
  virtual result_t CreateAllocator(uint8 flags, IAllocator** out) = 0;
  // Slot 4: a plain private-heap allocator.
  virtual result_t CreateAllocator(IAllocator** out) = 0;

 protected:
  ~IAllocatorFactory() = default;
};

// Bit of IAllocatorFactory::CreateAllocator's flags: zero the blocks of Alloc.
constexpr uint8 kAllocatorZeroMemory = 0x01;

}  // namespace omu
