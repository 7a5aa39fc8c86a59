// omu::MemoryCacheManagerImpl: one memory budget for every sector-cached data
// source (omu::CachedSourceImpl) it creates. Creatable through the class
// tables as Object<MemoryCacheManagerImpl, LocatorObjectFactory>.
//
// It accounts each sector buffer a source holds (allocated bytes, and the part
// held as private sectors), keeps allocated at or under the high limit by
// taking sectors back from other sources, and ShrinkUsedMemory takes back
// sectors unused for longer than maxAge while allocated is above low. Limits
// are 0 until Construct or SetLimits. Every source holds a reference to the
// manager and unregisters when it closes, so none is left registered when the
// manager goes.
//
// Lock order: a source's lock may be held when the manager's is taken, never
// the other way round, and no thread waits for a source's lock while holding
// another lock: ShrinkUsedMemory only try-enters a source's lock under the
// manager's, and a reclaim (which runs inside the requester's lock) frees
// sectors only of sources whose lock it gets at once.
#pragma once

#include <atomic>

#include "omu/cache/cached_source_impl.h"
#include "omu/cache/list_link.h"
#include "omu/cache/memory_cache_manager.h"
#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/critical_section_guard.h"

namespace omu {

class MemoryCacheManagerImpl : public IMemoryCacheManager,
                               public IMemoryCacheManagerConstructor,
                               public IMemoryCacheManagerSettings,
                               public ObjectRootEx<StoreServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x81ac2edf;
  // Unregister tries this many passes after the first, 5 ms apart, for a
  // source's duty to be repaid.
  static constexpr uint32 kDefaultUnregisterPasses = 1000000;

  OMU_INTERFACE_MAP(IMemoryCacheManager, IMemoryCacheManagerConstructor,
                    IMemoryCacheManagerSettings)

  explicit MemoryCacheManagerImpl(IServiceLocator* locator);
  ~MemoryCacheManagerImpl() override;

  result_t CreateCachedSource(const CachedSourceSettings* settings, IDataSource* source,
                              IDataSource** out) override;
  result_t ShrinkUsedMemory() override;
  result_t Construct(const MemoryCacheLimits* limits) override;
  result_t SetLimits(const MemoryCacheLimits* limits) override;
  result_t GetLimits(MemoryCacheLimits* limits) override;

  // The cached sources' side. Null source: 0x8000004b.
  result_t Register(CachedSourceImpl* source);
  // Unlinks source once its duty is repaid and takes its buffers off the
  // totals. A duty still owed after the pass limit is traced, the source is
  // unlinked all the same (it is about to go) and 0x8000004f returned. A
  // source that is not registered gives 0x8000004c.
  result_t Unregister(CachedSourceImpl* source);
  // Charges a new sector buffer of size bytes, taking sectors back from other
  // sources when it would pass the high limit; 0x80000041 when no room can be
  // made.
  result_t AcquireBlock(CachedSourceImpl* source, uint32 size, bool isPrivate);
  // Gives back a charge of AcquireBlock whose buffer could not be allocated.
  void ReturnBlock(uint32 size, bool isPrivate) noexcept;
  // Takes bytes off the private total (private sectors that were freed).
  void ReleasePrivate(uint32 bytes) noexcept;

  // For tests: the passes Unregister waits after the first.
  void SetUnregisterPasses(uint32 passes) noexcept { m_unregisterPasses = passes; }
  uint32 AllocatedBytes() const noexcept { return m_allocated.load(); }
  uint32 PrivateBytes() const noexcept { return m_private.load(); }
  uint32 SourceCount() const noexcept;

 private:
  // Takes at least wanted bytes of sectors back from sources other than
  // requester; the bytes freed.
  uint64 Reclaim(uint32 wanted, CachedSourceImpl* requester);
  // Moves up to n sectors of source from loaded to duty, never below its
  // private count; the number moved. REQUIRES: the manager lock held.
  static uint32 TakeSectors(CachedSourceImpl* source, uint32 n) noexcept;
  result_t StoreLimits(const MemoryCacheLimits* limits);

  std::atomic<uint32> m_allocated{0};
  std::atomic<uint32> m_private{0};
  std::atomic<uint64> m_maxAge{0};
  std::atomic<uint32> m_low{0};
  std::atomic<uint32> m_high{0};
  std::atomic<uint32> m_unregisterPasses{kDefaultUnregisterPasses};
  mutable sync::CriticalSection m_lock;
  IntrusiveList<CachedSourceImpl, SourceTag> m_sources;
  uint32 m_sourceCount = 0;
};

}  // namespace omu
