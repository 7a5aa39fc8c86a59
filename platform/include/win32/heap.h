// Stands in for the Win32 heap functions: the process heap and private heaps.
//
// - HeapAlloc(heap, flags, 0) returns a valid, distinct zero-size block.
// - HeapReAlloc keeps Win32's contract: the block may move, a failure returns
//   null and leaves the old block valid, size 0 gives a zero-size block (it does
//   not free), a null block fails with ERROR_INVALID_PARAMETER.
//   HEAP_ZERO_MEMORY zeroes a new block, and on HeapReAlloc the grown tail.
// - HEAP_REALLOC_IN_PLACE_ONLY lets HeapReAlloc only shrink (or keep) a block.
// - HEAP_GENERATE_EXCEPTIONS is accepted and ignored: failures return null.
// - Private heaps are thread-safe (HEAP_NO_SERIALIZE is accepted and ignored)
//   and track their blocks: HeapDestroy frees every block still held, after
//   which the heap's blocks and handle are invalid. The process heap lives for
//   the process and cannot be destroyed.
// - The initial and maximum sizes of HeapCreate are ignored: every heap grows.
// - HeapFree of a block that belongs to another heap fails with
//   ERROR_INVALID_PARAMETER and leaves the block alone; HeapFree(heap, 0, null)
//   succeeds and does nothing.
// Failures set the last error (ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER,
// ERROR_INVALID_HANDLE).
#pragma once

#include "win32/types.h"

constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;

HANDLE GetProcessHeap();
HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
BOOL HeapDestroy(HANDLE heap);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// The size the block was allocated with, or (SIZE_T)-1 for a bad block.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);
