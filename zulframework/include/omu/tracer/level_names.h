// The three-letter names of the trace levels, looked up by hundreds:
// 0 "NON", 100 "ALW", 200 "CRT", 300 "ERR", 400 "DNG", 500 "WRN", 600 "IMP",
// 700 "INF", 800 "DBG", 900 "PRN", 1000 "ANY", anything else "UNK".
#pragma once

namespace omu {
namespace tracer {

// The name of (level / 100) * 100, the level taken as unsigned 32-bit; a
// static text of three characters.
const char* GetLevelName(int level) noexcept;

}  // namespace tracer
}  // namespace omu
