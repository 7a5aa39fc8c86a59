/*
 * The level divided by 100 picks the name, so 350 gives ERR; a negative level becomes a huge
 * unsigned index and gives UNK, as does 1100.
 */
#include "omu/tracer/level_names.h"

#include "omu/types.h"

namespace omu {
namespace tracer {

const char* GetLevelName(int level) noexcept {
  static const char* const kNames[] = {"NON", "ALW", "CRT", "ERR", "DNG", "WRN",
                                       "IMP", "INF", "DBG", "PRN", "ANY"};
  const uint32 hundreds = static_cast<uint32>(level) / 100;
  return hundreds < sizeof(kNames) / sizeof(kNames[0]) ? kNames[hundreds] : "UNK";
}

}  // namespace tracer
}  // namespace omu
