// omu::IAllocator: where every framework object and container takes its memory.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

struct IAllocator : IObject {
  OMU_INTERFACE_ID(0x9cca5603);

  // Slot 3: a block of size bytes, or null.
  virtual void* Alloc(uint32 size) = 0;
  // Slot 4: p null behaves as Alloc; size 0 frees p and returns null; otherwise
  // resizes (the block may move); null on failure with p left valid.
  virtual void* Realloc(void* p, uint32 size) = 0;
  // Slot 5: returns the block.
  virtual void Free(void* p) = 0;

 protected:
  ~IAllocator() = default;
};

}  // namespace omu
