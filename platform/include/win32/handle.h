// Stands in for Win32 kernel handles of the kinds made here: semaphores, events,
// mutexes and threads.
//
// WaitForSingleObject waits at most `milliseconds` (INFINITE: no limit; 0: just
// test) and returns WAIT_OBJECT_0 when the object was signalled (and, for a
// semaphore, an auto-reset event or a mutex, taken by the caller), WAIT_TIMEOUT,
// WAIT_ABANDONED for a mutex whose owner died holding it (the caller then owns
// it), or WAIT_FAILED with the last error set (ERROR_INVALID_HANDLE for null,
// INVALID_HANDLE_VALUE or a handle not made here).
// CloseHandle ends the handle; the object lives on while a wait on it is still
// running. A handle must not be used after it is closed.
#pragma once

#include "win32/types.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
