// omu::services::AllocatorFactory: the creatable implementation of
// omu::IAllocatorFactory (made through the class tables as
// Object<AllocatorFactory, LocatorObjectFactory>). Each allocator it makes owns
// a private heap of its own; see omu/alloc/heap_allocator.h.
#pragma once

#include "omu/alloc/allocator_factory.h"
#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"

namespace omu {
namespace services {

class AllocatorFactory : public IAllocatorFactory, public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x50346620;

  OMU_INTERFACE_MAP(IAllocatorFactory)

  explicit AllocatorFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}

  // Flags bit 0 gives an AllocatorZeroMemory, any other flags a plain Allocator.
  // 0x8000004b when the heap cannot be made; 0x80000046 for a null out.
  result_t CreateAllocator(uint8 flags, IAllocator** out) override;
  result_t CreateAllocator(IAllocator** out) override;
};

}  // namespace services
}  // namespace omu
