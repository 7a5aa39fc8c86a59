// Stands in for OutputDebugStringA. There is no attached debugger to receive
// the text here: it goes to the process's standard error, unchanged, or to a
// hook that a test installs (not a Win32 function).
#pragma once

#include "win32/types.h"

void OutputDebugStringA(const char* text);

// The hook receives each text (zero-terminated) instead of standard error;
// null restores standard error. The hook may be called from any thread, one
// call at a time per caller; installing it while texts are output is safe.
using DebugOutputHook = void (*)(const char* text, void* context);
void SetDebugOutputHook(DebugOutputHook hook, void* context);
