// The faces of the memory cache manager: one memory budget shared by every
// sector-cached data source it creates.
//
// IMemoryCacheManager creates cached sources and takes back sectors unused for
// longer than the maximum age; IMemoryCacheManagerConstructor and
// IMemoryCacheManagerSettings set the limits (SetLimits shrinks at once when
// the bytes in use are above the new high limit).
#pragma once

#include "omu/cache/cached_source_settings.h"
#include "omu/cache/data_source.h"
#include "omu/rtl/iobject.h"

namespace omu {

struct MemoryCacheLimits {
  // ShrinkUsedMemory does nothing while the sector bytes in use are at most low.
  uint32 low;
  // The sector bytes in use may not pass high; over it sectors are taken back
  // from other sources.
  uint32 high;
  // 100-ns units: ShrinkUsedMemory takes back sectors unused for longer.
  uint64 maxAge;
};

struct IMemoryCacheManager : IObject {
  OMU_INTERFACE_ID(0xa574505f);

  // A new cached source in front of source (counted by the cache) in *out,
  // owned by the caller. REQUIRES: settings, source and out not null (else
  // 0x80000046); sectorSize 0 gives 0x80000046.
  virtual result_t CreateCachedSource(const CachedSourceSettings* settings, IDataSource* source,
                                      IDataSource** out) = 0;
  virtual result_t ShrinkUsedMemory() = 0;

 protected:
  ~IMemoryCacheManager() = default;
};

struct IMemoryCacheManagerConstructor : IObject {
  OMU_INTERFACE_ID(0xe6f54175);

  // REQUIRES: limits not null (else 0x80000046).
  virtual result_t Construct(const MemoryCacheLimits* limits) = 0;

 protected:
  ~IMemoryCacheManagerConstructor() = default;
};

struct IMemoryCacheManagerSettings : IObject {
  OMU_INTERFACE_ID(0x9b94957f);

  // REQUIRES: limits not null (else 0x80000046).
  virtual result_t SetLimits(const MemoryCacheLimits* limits) = 0;
  virtual result_t GetLimits(MemoryCacheLimits* limits) = 0;

 protected:
  ~IMemoryCacheManagerSettings() = default;
};

}  // namespace omu
