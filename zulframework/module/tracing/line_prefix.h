// The line prefix of the server's file tracer: "DD-MM-YYYY hh:mm:ss.mmm [TAG] ",
// exactly kLinePrefixLength characters, from the platform's system time in local
// time and the level's tag.
#pragma once

#include <cstddef>

namespace zul {
namespace server {
namespace detail {

constexpr std::size_t kLinePrefixLength = 30;

// "ALW", "CRT", "ERR", "DNG", "WRN", "IMP", "INF", "DBG", "PRN" for exactly 100, 200,
// ... 900; "UNK" for every other level.
const char* LevelTag(int level);

// Writes the prefix for the current time and level into out[0 .. kLinePrefixLength)
// (no terminator). When the local time cannot be determined the date and time
// read "00-00-0000 00:00:00.000".
void WriteLinePrefix(int level, char* out);

}  // namespace detail
}  // namespace server
}  // namespace zul
