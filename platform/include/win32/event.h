// Stands in for Win32 events. A manual-reset event stays signalled until
// ResetEvent and releases every waiter; an auto-reset event releases one waiter
// and turns non-signalled as that waiter returns.
//
// Named events are not offered here (a non-empty name fails with
// ERROR_NOT_SUPPORTED).
#pragma once

#include "win32/types.h"

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
