// The clock readings the trace channels print: now as UTC, and a UTC instant
// as local calendar fields (through the framework's local-time conversion).
#pragma once

#include "omu/types.h"

namespace omu {
namespace tracer {

struct LocalClock {
  uint32 year;
  uint32 month;  // 1-12
  uint32 day;
  uint32 hour;
  uint32 minute;
  uint32 second;
  uint32 millisecond;
  uint32 dayOfWeek;  // 0 = Sunday
};

// GetSystemTimeAsFileTime: 100-ns units since 1601-01-01 UTC.
uint64 SystemTimeNow() noexcept;

// The local calendar fields of a UTC instant.
LocalClock LocalClockOf(uint64 utc) noexcept;

}  // namespace tracer
}  // namespace omu
