// Stands in for the C runtime's _beginthreadex and the Win32 thread queries.
//
// _beginthreadex starts `start(argument)` on a new thread and returns its handle
// (as uintptr_t, cast to HANDLE by callers), or 0 with errno and the last error
// set. The handle is joinable: WaitForSingleObject on it returns WAIT_OBJECT_0
// once the thread has ended (and has been joined); CloseHandle without a
// finished wait detaches the thread, which then cleans up after itself.
// The security argument is ignored; stackSize 0 means the default; initFlag
// must be 0 (CREATE_SUSPENDED is not offered: ERROR_NOT_SUPPORTED).
// *threadId (when given) receives the new thread's GetCurrentThreadId value.
#pragma once

#include <cstdint>

#include "win32/types.h"

constexpr DWORD STILL_ACTIVE = 259;

using ThreadStartRoutine = unsigned (*)(void* argument);

std::uintptr_t _beginthreadex(void* security, unsigned stackSize, ThreadStartRoutine start,
                              void* argument, unsigned initFlag, unsigned* threadId);

// The start routine's return value once the thread has ended, STILL_ACTIVE
// before; FALSE with ERROR_INVALID_HANDLE for a handle that is not a thread.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

// The kernel's id of the calling thread (unique among live threads).
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
