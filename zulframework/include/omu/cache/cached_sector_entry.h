// omu::CachedSectorEntry: what a sector-cached data source knows of one sector.
#pragma once

#include "omu/types.h"

namespace omu {

struct CachedSectorEntry {
  // Flag bits.
  static constexpr uint16 kInSource = 0x1;  // the sector has content in the underlying source
  static constexpr uint16 kDirty = 0x2;     // the buffer holds changes not yet written back
  // The buffer's content is not the sector's (its load failed): the next use
  // loads it again, and it is never written back.
  static constexpr uint16 kStale = 0x4;

  // 1582-10-15 00:00 in 100-ns units since 1601: "never used".
  static constexpr int64 kNeverUsed = static_cast<int64>(0xFFEB940CC1BD4000ull);

  int64 lastUse = kNeverUsed;  // system time (100-ns units since 1601) of the last use
  uint8* data = nullptr;       // the sector buffer, or null
  uint32 useCount = 0;
  uint16 flags = 0;
};

}  // namespace omu
