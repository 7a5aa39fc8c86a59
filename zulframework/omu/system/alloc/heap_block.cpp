/*
 * Wraps the heap calls with the null and zero-size cases, so that callers with different heaps get
 * the same behaviour.
 */
#include "heap_block.h"

#include "win32/heap.h"

namespace omu {
namespace detail {

void* HeapBlockAlloc(HANDLE heap, DWORD flags, uint32 size) {
  return heap ? HeapAlloc(heap, flags, size) : nullptr;
}

void* HeapBlockRealloc(HANDLE heap, void* p, uint32 size) {
  if (!p) return HeapBlockAlloc(heap, 0, size);
  // Caught before HeapReAlloc, which on Win32 can answer size 0 with a live block of zero length.
  if (size == 0) {
    HeapBlockFree(heap, p);
    return nullptr;
  }
  return HeapReAlloc(heap, 0, p, size);
}

void HeapBlockFree(HANDLE heap, void* p) {
  if (p) HeapFree(heap, 0, p);
}

}  // namespace detail
}  // namespace omu
