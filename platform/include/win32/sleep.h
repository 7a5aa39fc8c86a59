// Stands in for Win32 Sleep: suspends the calling thread for at least the given
// milliseconds; Sleep(0) gives up the rest of the time slice; INFINITE never
// returns.
#pragma once

#include "win32/types.h"

void Sleep(DWORD milliseconds);
