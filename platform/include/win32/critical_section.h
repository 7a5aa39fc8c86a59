// Stands in for Win32 critical sections: a process-local lock that one thread
// may enter again while it holds it (recursive), entered as often as left.
//
// TryEnterCriticalSection succeeds when the lock is free or already held by the
// calling thread. Leaving a critical section that the caller does not hold, or
// using one that is not initialised, is a caller error, as on Win32.
#pragma once

#include <pthread.h>

#include "win32/types.h"

struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
// The spin count has no meaning here; always succeeds.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
