// The IAllocator contract over a Win32-style heap, shared by the process-heap
// and the private-heap allocators: Realloc of null allocates, Realloc to size 0
// frees and returns null, every other Realloc is HeapReAlloc with flags 0.
#pragma once

#include "omu/types.h"
#include "win32/types.h"

namespace omu {
namespace detail {

void* HeapBlockAlloc(HANDLE heap, DWORD flags, uint32 size);
void* HeapBlockRealloc(HANDLE heap, void* p, uint32 size);
void HeapBlockFree(HANDLE heap, void* p);

}  // namespace detail
}  // namespace omu
