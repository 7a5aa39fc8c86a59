// A POSIX zone rule as the Win32 zone fields: Bias, StandardBias 0,
// DaylightBias, the zone names and both transitions in day-of-week form.
#pragma once

#include <cstdint>

#include "posix_zone_rule.h"
#include "win32/time_zone.h"

namespace zulplatform {
namespace detail {

// Transitions that the day-of-week form cannot express exactly are
// approximated (*approximated set true): 24:00 by 23:59:59.999 of the same
// day, right in every year but for that millisecond; other clock times
// outside one day by the week day and week they shift to in most years;
// Julian days, and shifts that leave the month, by the rule that gives the
// same day in referenceYear.
TIME_ZONE_INFORMATION ToZoneInformation(const PosixZoneRule& rule, std::int64_t referenceYear,
                                        bool* approximated);

}  // namespace detail
}  // namespace zulplatform
