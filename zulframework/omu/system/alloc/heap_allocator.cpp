/*
 * Serves memory from a private heap that lives as long as the allocator object, so blocks still
 * outstanding go away with it. CreateHeap has to succeed before Alloc can return memory.
 */
#include "omu/alloc/heap_allocator.h"

#include "heap_block.h"
#include "win32/heap.h"

namespace omu {
namespace services {

Allocator::~Allocator() {
  if (heap_) HeapDestroy(heap_);
}

bool Allocator::CreateHeap() {
  // A maximum size of 0 makes the heap growable instead of capping it.
  heap_ = HeapCreate(0, 0, 0);
  return heap_ != nullptr;
}

void* Allocator::Alloc(uint32 size) { return detail::HeapBlockAlloc(heap_, 0, size); }

void* Allocator::Realloc(void* p, uint32 size) { return detail::HeapBlockRealloc(heap_, p, size); }

void Allocator::Free(void* p) { detail::HeapBlockFree(heap_, p); }

void* AllocatorZeroMemory::Alloc(uint32 size) {
  return detail::HeapBlockAlloc(heap(), HEAP_ZERO_MEMORY, size);
}

}  // namespace services
}  // namespace omu
