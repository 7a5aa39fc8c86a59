// Stands in for Win32 mutexes: owned by one thread at a time, re-entrant for
// the owner (released as often as acquired), acquired by WaitForSingleObject.
//
// - Unnamed (null or empty name): local to the process.
// - Named: shared by every process that opens the same name (a robust,
//   process-shared mutex in POSIX shared memory under a name derived from the
//   given one). Opening an existing name returns a new handle and sets the last
//   error to ERROR_ALREADY_EXISTS (initialOwner is then ignored, as on Win32);
//   the shared object goes when the last handle in any process is closed.
// - An owner thread (or process) that ends while holding the mutex abandons it:
//   the next wait takes it and returns WAIT_ABANDONED.
// ReleaseMutex by a thread that does not own the mutex fails with
// ERROR_NOT_OWNER. A name too long to map onto a shared-memory name fails with
// ERROR_FILENAME_EXCED_RANGE; a shared object of another user gives
// ERROR_ACCESS_DENIED (objects are created readable by their user only).
#pragma once

#include "win32/types.h"

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);
