// omu::services::Allocator and omu::services::AllocatorZeroMemory: allocators
// over a private heap of their own, made by the allocator factory as
// Object<..., SimpleObjectFactory>.
//
// The allocator owns its heap: the last Release destroys the heap and with it
// every block still in it, so everything made from the allocator must be gone
// first. AllocatorZeroMemory zeroes the blocks of Alloc only; a block grown by
// Realloc has an undefined tail.
#pragma once

#include "omu/allocator.h"
#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "win32/types.h"

namespace omu {
namespace services {

class Allocator : public IAllocator, public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IAllocator)

  Allocator() = default;
  ~Allocator() override;

  // Creates the private heap; false when that fails (the allocator then holds
  // no heap and every Alloc returns null).
  // REQUIRES: called once, before the allocator is used.
  bool CreateHeap();

  void* Alloc(uint32 size) override;
  void* Realloc(void* p, uint32 size) override;
  void Free(void* p) override;

 protected:
  HANDLE heap() const { return heap_; }

 private:
  HANDLE heap_ = nullptr;
};

class AllocatorZeroMemory : public Allocator {
 public:
  void* Alloc(uint32 size) override;
};

}  // namespace services
}  // namespace omu
