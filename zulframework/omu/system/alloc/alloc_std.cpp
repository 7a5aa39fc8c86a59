#include "omu/alloc/alloc_std.h"

#include "heap_block.h"
#include "omu/rtl/auto_object.h"
#include "win32/heap.h"

namespace omu {

IAllocator* AllocStd::Instance() {
  // Leaked on purpose: threads may still allocate while the process exits.
  static AutoObject<AllocStd>* instance = new AutoObject<AllocStd>();
  return instance;
}

void* AllocStd::Alloc(uint32 size) { return detail::HeapBlockAlloc(GetProcessHeap(), 0, size); }

void* AllocStd::Realloc(void* p, uint32 size) {
  return detail::HeapBlockRealloc(GetProcessHeap(), p, size);
}

void AllocStd::Free(void* p) { detail::HeapBlockFree(GetProcessHeap(), p); }

}  // namespace omu
