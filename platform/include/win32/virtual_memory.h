// Stands in for Win32 VirtualAlloc/VirtualFree: page-granular private memory
// mapped with mmap, handed out zeroed, given back with munmap.
//
// VirtualAlloc(null, size, MEM_COMMIT | MEM_RESERVE (either or both), protect)
// maps size bytes (rounded up to whole pages) with PAGE_NOACCESS,
// PAGE_READONLY or PAGE_READWRITE; a non-null address, a size of 0, an unknown
// allocation type or protection fails with ERROR_INVALID_PARAMETER, a refused
// mapping with the errno's Win32 number. VirtualFree(address, 0, MEM_RELEASE)
// unmaps a whole region that VirtualAlloc returned; any other address, size or
// type fails with ERROR_INVALID_PARAMETER and leaves the region alone.
// Failures return null / FALSE and set the last error. Thread-safe.
#pragma once

#include "win32/types.h"

constexpr DWORD MEM_COMMIT = 0x00001000;
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_DECOMMIT = 0x00004000;
constexpr DWORD MEM_RELEASE = 0x00008000;

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);

namespace zulplatform {

// Bytes of the regions VirtualAlloc has handed out and VirtualFree has not yet
// taken back (whole pages).
SIZE_T VirtualMemoryInUse();

// For tests: the next count VirtualAlloc calls fail with
// ERROR_NOT_ENOUGH_MEMORY (0 cancels what is left).
void FailNextVirtualAllocs(int count);

}  // namespace zulplatform
