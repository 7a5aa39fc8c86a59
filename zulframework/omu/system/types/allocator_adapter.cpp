/*
 * Allocates and frees raw bytes through the given allocator, or through the process heap when it
 * is null. Failure throws std::bad_alloc, and a block must be freed with the allocator it came
 * from.
 */
#include "omu/types/allocator_adapter.h"

#include "omu/alloc/alloc_size.h"
#include "win32/heap.h"

namespace omu {
namespace detail {

void* AllocateBytes(IAllocator* allocator, std::size_t bytes) {
  void* block = nullptr;
  if (allocator) {
    block = allocator->Alloc(CheckedAllocSize(bytes));
  } else {
    block = HeapAlloc(GetProcessHeap(), 0, bytes);
  }
  if (!block) throw std::bad_alloc();
  return block;
}

void FreeBytes(IAllocator* allocator, void* p) noexcept {
  if (!p) return;
  if (allocator) {
    allocator->Free(p);
  } else {
    HeapFree(GetProcessHeap(), 0, p);
  }
}

}  // namespace detail
}  // namespace omu
