// omu::CachedSourceSettings: how a sector-cached data source cuts and keeps its
// underlying source (given to IMemoryCacheManager::CreateCachedSource).
#pragma once

#include "omu/types.h"

namespace omu {

struct CachedSourceSettings {
  // Flag bits.
  static constexpr uint32 kNoWriteBackOnClose = 0x1;
  // Every sector is read and written whole; a read or write that gets no sector
  // buffer fails with 0x80000041 instead of going straight to the source.
  static constexpr uint32 kStrictSectors = 0x2;

  // Bytes per sector; 0 is refused.
  uint32 sectorSize = 0x10000;
  // Sectors the source keeps against reclaims by other sources.
  uint32 privateSectorCount = 0;
  uint32 flags = 0;
};

}  // namespace omu
