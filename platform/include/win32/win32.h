// Everything the platform layer stands in for, for code written against Win32.
#pragma once

#include "win32/types.h"
#include "win32/error_codes.h"
#include "win32/last_error.h"
#include "win32/heap.h"
#include "win32/critical_section.h"
#include "win32/handle.h"
#include "win32/semaphore.h"
#include "win32/event.h"
#include "win32/mutex.h"
#include "win32/sleep.h"
#include "win32/interlocked.h"
#include "win32/thread.h"
#include "win32/clock.h"
#include "win32/system_time.h"
#include "win32/time_zone.h"
#include "win32/registry.h"
