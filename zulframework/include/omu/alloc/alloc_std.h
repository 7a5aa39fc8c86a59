// omu::AllocStd: the allocator over the process heap, for objects and
// containers that have no allocator of their own. It keeps no state; the
// process-wide instance (AllocStd::Instance) is an uncounted AutoObject that
// lives for the process, and the root locator may also make counted ones.
#pragma once

#include "omu/allocator.h"
#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"

namespace omu {

class AllocStd : public IAllocator, public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IAllocator)

  AllocStd() = default;

  // The static omu::AutoObject<AllocStd>: AddRef and Release do nothing, so the
  // pointer may be held in objptr_t like any other. Never destroyed.
  static IAllocator* Instance();

  void* Alloc(uint32 size) override;
  void* Realloc(void* p, uint32 size) override;
  void Free(void* p) override;
};

}  // namespace omu
