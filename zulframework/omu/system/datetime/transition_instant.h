// The instant of a day-of-week transition rule in a given year.
#pragma once

#include "omu/types.h"
#include "win32/system_time.h"

namespace omu {
namespace datetime {
namespace detail {

// The instant (100-ns units since 1601, on the clock the rule is written in)
// at which rule (wMonth 1-12, wDayOfWeek 0-6, week 1-5 in wDay with 5 and more
// meaning the last, clock time in wHour to wMilliseconds) falls in year; the
// rule's wYear is not read. False when the rule or year is out of range.
bool TransitionInstant(const SYSTEMTIME& rule, uint16 year, uint64* out);

}  // namespace detail
}  // namespace datetime
}  // namespace omu
