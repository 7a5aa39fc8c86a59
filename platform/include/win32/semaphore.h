// Stands in for Win32 semaphores: a count between 0 and a maximum (at most
// 0x7fffffff); each successful wait takes one, ReleaseSemaphore adds n.
//
// CreateSemaphoreW fails with ERROR_INVALID_PARAMETER unless
// 0 <= initial <= maximum and maximum > 0. Named semaphores are not offered here
// (a non-empty name fails with ERROR_NOT_SUPPORTED). ReleaseSemaphore fails with
// ERROR_INVALID_PARAMETER for n <= 0 and with ERROR_TOO_MANY_POSTS when the count
// would pass the maximum (the count is then unchanged); on success *previous
// (when given) receives the count before the release.
#pragma once

#include "win32/types.h"

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
