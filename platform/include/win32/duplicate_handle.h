// Stands in for the Win32 pseudo-handles of the calling process and thread and
// for DuplicateHandle within this process.
//
// DuplicateHandle gives a second handle to the object behind source (closed on
// its own with CloseHandle). The current-thread pseudo-handle duplicates into a
// real handle of the calling thread when it was started with _beginthreadex;
// for other threads it fails with ERROR_NOT_SUPPORTED. Both process arguments
// must be the current-process pseudo-handle (else ERROR_INVALID_HANDLE); access
// and inheritance are accepted and ignored; DUPLICATE_CLOSE_SOURCE closes the
// source after the copy.
#pragma once

#include "win32/types.h"

constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;

HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);
