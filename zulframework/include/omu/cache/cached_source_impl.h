// omu::CachedSourceImpl: a sector cache in front of an omu::IDataSource, itself
// an IDataSource. Made by MemoryCacheManagerImpl::CreateCachedSource as
// Object<CachedSourceImpl, LocatorObjectFactory>, then Init'ed.
//
// The source is cut into sectors of settings.sectorSize bytes. A sector in use
// holds a buffer of its own (VirtualAlloc), charged to the manager's budget;
// changed sectors are written back on Flush, when their buffer goes to another
// sector, when the manager takes buffers back and when the cache closes (its
// last Release, unless kNoWriteBackOnClose). When no buffer can be had, reads
// and writes go straight to the underlying source (not with kStrictSectors).
// The kept size grows with writes past the end and is set by SetSize; the cache
// never resizes the underlying source.
//
// The cache holds one reference to the manager and one to the underlying
// source. Read, Write, Flush and FreeMemory run under the cache's lock; the
// manager's accounting hooks (loaded, duty, plan) are meant for
// MemoryCacheManagerImpl only.
#pragma once

#include <atomic>

#include "omu/cache/cached_sector_entry.h"
#include "omu/cache/cached_source_settings.h"
#include "omu/cache/data_source.h"
#include "omu/cache/list_link.h"
#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/rtl/objptr.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/types/vector.h"

namespace omu {

class MemoryCacheManagerImpl;
class CachedSourceImpl;

struct SourceTag {};

// One entry of a reclaim plan: sectors the manager has taken back from source.
struct ReclaimEntry {
  CachedSourceImpl* source;
  uint32 count;
};

class CachedSourceImpl : public IDataSource,
                         public ListLink_t<SourceTag>,
                         public ObjectRootEx<StoreServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IDataSource)

  explicit CachedSourceImpl(IServiceLocator* locator);
  // Writes dirty sectors back (unless kNoWriteBackOnClose), unregisters from the
  // manager and frees every sector buffer.
  ~CachedSourceImpl() override;

  // Keeps manager and source (counted), the settings and the source's size,
  // and registers with the manager. Null manager, source or settings, or a
  // sectorSize of 0: 0x80000046; a sector table that cannot grow: 0x8000004b.
  // REQUIRES: called once, before any other operation.
  result_t Init(MemoryCacheManagerImpl* manager, IDataSource* source,
                const CachedSourceSettings* settings);

  result_t Read(uint64 position, ByteRange* buffer) override;
  result_t Write(uint64 position, const ByteRange* data) override;
  result_t Flush() override;
  result_t GetSize(uint64* size) override;
  result_t SetSize(uint64 size) override;

  // Frees up to count sector buffers that the manager has moved to the duty
  // count, writing dirty ones back first, and adds sectorSize to *freed for
  // each. Duty that cannot be repaid (no buffer left, a failed write-back) goes
  // back to the loaded count: those buffers stay charged. Always 0.
  result_t FreeMemory(uint32 count, uint64* freed);
  // FreeMemory when the cache's lock is free (or held by the caller); false,
  // with nothing done, when another thread holds it.
  bool TryFreeMemory(uint32 count, uint64* freed);

  // The manager's view of the cache.
  uint32 SectorSize() const noexcept { return m_settings.sectorSize; }
  uint32 PrivateSectorCount() const noexcept { return m_settings.privateSectorCount; }
  // Sectors holding a buffer and not taken back.
  std::atomic<uint32>& LoadedCount() noexcept { return m_loaded; }
  // Sectors taken back by the manager and not yet freed.
  std::atomic<uint32>& DutyCount() noexcept { return m_duty; }
  // Sector buffers charged to the manager's private total.
  std::atomic<uint32>& PrivateCharged() noexcept { return m_privateCharged; }
  types::vector_t<ReclaimEntry>& ReclaimPlan() noexcept { return m_plan; }
  sync::CriticalSection& Lock() noexcept { return m_lock; }
  // Sectors holding a buffer last used before threshold (unsigned comparison).
  // REQUIRES: the cache's lock held.
  uint32 CountSectorsUsedBefore(uint64 threshold) const noexcept;

 private:
  // The entry of index, growing the table as needed; null when it cannot grow.
  CachedSectorEntry* GetSectorEntry(uint32 index);
  // The buffer of sector index, obtained and loaded as needed, or null. isNew:
  // the sector has no content anywhere (the caller fills the buffer).
  uint8* GetSectorData(uint32 index, bool forWrite, bool* isNew);
  // A buffer for a sector that has none: a new one from the budget, or a
  // victim's. Null when neither can be had.
  uint8* ObtainBuffer(uint32 index);
  uint8* AllocateSectorBuffer(bool isPrivate);
  result_t LoadSector(uint32 index, CachedSectorEntry& entry);
  result_t SaveSector(uint32 index, CachedSectorEntry& entry);
  // Index of the entry to take a buffer from, or -1.
  int64 FindVictim() const noexcept;
  void FreeSectorBuffer(CachedSectorEntry& entry) noexcept;
  void DischargePrivateExcess() noexcept;
  result_t ReadDirect(uint64 position, uint8* destination, uint32 chunk);
  result_t WriteDirect(uint64 position, uint32 index, const uint8* source, uint32 chunk);
  void FreeMemoryLocked(uint32 count, uint64* freed);
  void Close() noexcept;

  MemoryCacheManagerImpl* m_manager = nullptr;  // counted
  IDataSource* m_source = nullptr;              // counted
  CachedSourceSettings m_settings;
  sync::CriticalSection m_lock;
  std::atomic<uint32> m_loaded{0};
  std::atomic<uint32> m_duty{0};
  std::atomic<uint32> m_privateCharged{0};
  types::vector_t<CachedSectorEntry> m_sectors;
  std::atomic<uint64> m_size{0};
  types::vector_t<ReclaimEntry> m_plan;
  bool m_growthFailed = false;
  bool m_registered = false;
};

}  // namespace omu
