// Expansion of a line-prefix pattern for one trace entry.
//
// Codes: %% %X %Y %m %d %H %M %S %i %I %P %p %N %D %C; another byte c after %
// gives "%" and c, a lone % at the end gives "%". Backslash escapes: quote,
// apostrophe, question mark, backslash and a b f n r t v as in C; a backslash
// before another byte, or at the end, is kept as it is. The expansion stops
// at the first piece that does not fit the area, leaving what was written.
#pragma once

#include <cstddef>

#include "omu/tracer/trace_entry.h"
#include "prefix_area.h"
#include "local_clock.h"

namespace omu {
namespace tracer {

// True when the pattern prints a clock field, so the caller knows whether to
// compute the local time.
bool PatternUsesLocalTime(const char* pattern, std::size_t size) noexcept;

// REQUIRES: local is not null when PatternUsesLocalTime says so.
void ExpandPattern(const char* pattern, std::size_t size, const TraceEntry& entry,
                   const LocalClock* local, PrefixArea& area) noexcept;

}  // namespace tracer
}  // namespace omu
