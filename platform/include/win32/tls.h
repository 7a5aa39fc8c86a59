// Stands in for Win32 thread-local storage slots: process-wide indexes whose
// values are per thread (null until set on that thread).
//
// TlsAlloc returns TLS_OUT_OF_INDEXES with the last error set when no slot is
// left. TlsGetValue clears the last error on success (a null value is a valid
// value). Using a freed index is a caller error, as on Win32.
#pragma once

#include "win32/types.h"

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
