/*
 * Caches fixed-size sectors of an IDataSource in memory and writes changed ones back later. Read
 * and Write split their range by sector and get a buffer for each piece from GetSectorData; where
 * that fails, they may go to the source directly. The manager is asked before memory is allocated,
 * and it gets memory back through FreeMemory and TryFreeMemory. m_loaded plus m_duty is the number
 * of buffers held, with m_duty being the part owed to the manager. m_lock guards the sector table
 * during these operations. Init must come first, and Close writes back and gives up the
 * references.
 */
#include "omu/cache/cached_source_impl.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "omu/cache/memory_cache_manager_impl.h"
#include "omu/result_codes.h"
#include "omu/trace/trace.h"
#include "win32/clock.h"
#include "win32/virtual_memory.h"

// Every trace of the cache names the operation and the object.
#define OMU_CACHE_TRACE(level, operation)                                 \
  OMU_TRACE(GetTracer(), level) << "omu::CachedSourceImpl::" operation "@" \
                                << static_cast<const void*>(this)

namespace omu {
namespace {

uint32 ResultBits(result_t result) { return static_cast<uint32>(result); }

// Walks the bytes [position, position + size) sector by sector, calling
// step(piecePosition, sectorIndex, offsetInSector, pieceSize) for each piece in
// order and stopping at the first failed one, whose result it returns.
// 0x80000046 for a piece whose sector index does not fit 32 bits.
// REQUIRES: sectorSize > 0.
template <class Step>
result_t ForEachSectorPiece(uint64 position, uint64 size, uint32 sectorSize, Step&& step) {
  // With sectors of 4096 bytes, position 4000 and size 200 give two pieces: sector 0, offset 4000,
  // 96 bytes, then sector 1, offset 0, 104 bytes.
  while (size > 0) {
    const uint64 index = position / sectorSize;
    if (index > 0xFFFFFFFFu) return errInvalidArgument;
    const uint32 offset = static_cast<uint32>(position % sectorSize);
    const uint32 chunk = static_cast<uint32>(std::min<uint64>(sectorSize - offset, size));
    const result_t result = step(position, static_cast<uint32>(index), offset, chunk);
    // Pieces already done are not undone, so a failed call can have had part of its effect.
    if (Failed(result)) return result;
    position += chunk;
    size -= chunk;
  }
  return sOk;
}

}  // namespace

CachedSourceImpl::CachedSourceImpl(IServiceLocator* locator)
    : ObjectRootEx(locator),
      m_sectors(Allocator<CachedSectorEntry>(GetAllocator())),
      m_plan(Allocator<ReclaimEntry>(GetAllocator())) {}

CachedSourceImpl::~CachedSourceImpl() { Close(); }

result_t CachedSourceImpl::Init(MemoryCacheManagerImpl* manager, IDataSource* source,
                                const CachedSourceSettings* settings) {
  // A sector size of zero would lead to a division by zero below.
  if (!manager || !source || !settings || settings->sectorSize == 0) return errInvalidArgument;
  // Both references are taken before the steps that can fail. Close gives them back, also after a
  // failed Init, because it goes by m_source.
  static_cast<IMemoryCacheManager*>(manager)->AddRef();
  m_manager = manager;
  source->AddRef();
  m_source = source;
  m_settings = *settings;
  uint64 size = 0;
  source->GetSize(&size);
  m_size.store(size);
  if (size > 0) {
    // Subtracting 1 keeps a full last sector from adding another: 4096 bytes end in sector 0, 4097
    // bytes in sector 1.
    const uint64 last = (size - 1) / m_settings.sectorSize;
    if (last > 0xFFFFFFFFu || !GetSectorEntry(static_cast<uint32>(last))) return errUnspecified;
    // Marks the existing sectors as present in the source, so that their first use loads them.
    // Without the mark GetSectorData would treat them as new and they would read as zeros.
    for (CachedSectorEntry& entry : m_sectors) entry.flags |= CachedSectorEntry::kInSource;
  }
  OMU_CACHE_TRACE(800, "Init") << ": sector=" << m_settings.sectorSize
                               << ", private=" << m_settings.privateSectorCount
                               << ", file size=" << size;
  const result_t result = manager->Register(this);
  // Close unregisters only if this succeeded.
  m_registered = Succeeded(result);
  return result;
}

// Returns the entry for a sector and grows the table when needed. Growth can move the entries, so
// a pointer from an earlier call must not be used after it.
CachedSectorEntry* CachedSourceImpl::GetSectorEntry(uint32 index) {
  const std::size_t needed = static_cast<std::size_t>(index) + 1;
  if (needed > m_sectors.size()) {
    try {
      if (needed > m_sectors.capacity()) {
        // At least doubles the capacity, so that a file growing sector by sector does not copy the
        // table each time. With 10 entries, index 10 reserves 20.
        m_sectors.reserve(std::max(2 * m_sectors.size(), needed));
      }
      m_sectors.resize(needed);
    } catch (const std::exception& e) {
      OMU_CACHE_TRACE(300, "GetSectorEntry") << ": Cannot resize m_sectors - " << e.what();
      // With this flag set, Read and Write return errOutOfMemory instead of going to the source
      // directly, since WriteDirect needs the entry that could not be made.
      m_growthFailed = true;
      return nullptr;
    } catch (...) {
      OMU_CACHE_TRACE(300, "GetSectorEntry") << ": Cannot resize m_sectors - Unknown exception";
      m_growthFailed = true;
      return nullptr;
    }
  }
  return &m_sectors[index];
}

// Picks a sector whose buffer can be taken, searching from the middle of the table outwards; the
// time of last use plays no part. With six sectors the order is 3, 2, 4, 1, 5, 0. Returns -1 if
// none is found or the table has fewer than two entries.
int64 CachedSourceImpl::FindVictim() const noexcept {
  const std::size_t n = m_sectors.size();
  if (n < 2) return -1;
  const std::size_t middle = n / 2;
  for (std::size_t k = 0; k < middle; ++k) {
    if (m_sectors[middle + k].data) return static_cast<int64>(middle + k);
    if (m_sectors[middle - 1 - k].data) return static_cast<int64>(middle - 1 - k);
  }
  return -1;
}

uint8* CachedSourceImpl::AllocateSectorBuffer(bool isPrivate) {
  const uint32 sectorSize = m_settings.sectorSize;
  // The manager is asked before memory is allocated, and gets the block back below if Windows
  // refuses. This keeps its account in step with the buffers that exist.
  if (Failed(m_manager->AcquireBlock(this, sectorSize, isPrivate))) return nullptr;
  void* buffer = VirtualAlloc(nullptr, sectorSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!buffer) {
    m_manager->ReturnBlock(sectorSize, isPrivate);
    return nullptr;
  }
  m_loaded.fetch_add(1);
  if (isPrivate) m_privateCharged.fetch_add(1);
  return static_cast<uint8*>(buffer);
}

// Finds a buffer for a sector that has none: first a new one, then one taken from another sector,
// and at last a new one charged as private. Taking over a buffer changes no counter, as the number
// of buffers stays the same.
uint8* CachedSourceImpl::ObtainBuffer(uint32 index) {
  const uint64 sectorSize = m_settings.sectorSize;
  // With a privateSectorCount of 4, a buffer is requested as private while m_loaded is 0 to 3 and
  // as shared from 4 on.
  uint8* buffer = AllocateSectorBuffer(m_loaded.load() < m_settings.privateSectorCount);
  if (buffer) return buffer;
  const int64 victim = FindVictim();
  if (victim >= 0) {
    CachedSectorEntry& donor = m_sectors[static_cast<std::size_t>(victim)];
    const bool dirty = (donor.flags & CachedSectorEntry::kDirty) != 0;
    OMU_CACHE_TRACE(900, "GetSectorData") << ": swap " << static_cast<uint64>(victim) * sectorSize
                                          << "->" << index * sectorSize
                                          << (dirty ? ", dirty" : "");
    // The buffer holds the only copy of the change. If it cannot be saved, the donor keeps buffer
    // and dirty bit, and this request fails.
    if (dirty && Failed(SaveSector(static_cast<uint32>(victim), donor))) return nullptr;
    buffer = donor.data;
    donor.data = nullptr;
    // The stale bit describes the buffer and goes with it. kInSource stays, so the donor is loaded
    // again on its next use.
    donor.flags &= static_cast<uint16>(~CachedSectorEntry::kStale);
    return buffer;
  }
  // No other sector had a buffer to give, so a private one is the last resort.
  buffer = AllocateSectorBuffer(true);
  if (!buffer) OMU_CACHE_TRACE(300, "GetSectorData") << ": Cannot allocate required sector";
  return buffer;
}

result_t CachedSourceImpl::LoadSector(uint32 index, CachedSectorEntry& entry) {
  const uint32 sectorSize = m_settings.sectorSize;
  const uint64 position = static_cast<uint64>(index) * sectorSize;
  OMU_CACHE_TRACE(900, "GetSectorData") << ": load " << position;
  ByteRange range{entry.data, entry.data + sectorSize};
  const result_t result = m_source->Read(position, &range);
  if (Failed(result)) {
    OMU_CACHE_TRACE(300, "GetSectorData") << ": Cannot read sector from file. error=0x"
                                          << std::hex << ResultBits(result);
    return result;
  }
  uint32 got = 0;
  // The source reports how much it read by moving range.end. An end outside the buffer counts as
  // nothing read, and the sector becomes all zeros.
  if (range.end >= entry.data && range.end <= entry.data + sectorSize) {
    got = static_cast<uint32>(range.end - entry.data);
  }
  // In a source of 5000 bytes with sectors of 4096, sector 1 gets 904 bytes and the other 3192 are
  // cleared. Strict mode adds a trace but accepts the short sector too.
  if (got < sectorSize) {
    if (m_settings.flags & CachedSourceSettings::kStrictSectors) {
      OMU_CACHE_TRACE(500, "GetSectorData") << ": Cannot read full sector from file "
                                            << sectorSize << "!=" << got;
    }
    // A buffer taken from another sector still holds that sector's bytes.
    std::memset(entry.data + got, 0, sectorSize - got);
  }
  return sOk;
}

// Returns the buffer of a sector, loaded if it has content, or null if there is no buffer or the
// load failed. When isNew comes back true, the buffer may hold another sector's bytes and the
// caller must clear what it does not fill. Callers hold m_lock while they use the pointer, since
// freeing or taking over a buffer needs the same lock.
uint8* CachedSourceImpl::GetSectorData(uint32 index, bool forWrite, bool* isNew) {
  *isNew = false;
  CachedSectorEntry* entry = GetSectorEntry(index);
  if (!entry) return nullptr;
  bool fresh = false;
  if (!entry->data) {
    uint8* buffer = ObtainBuffer(index);
    if (!buffer) return nullptr;
    fresh = true;
    entry = &m_sectors[index];
    entry->data = buffer;
  }
  // A sector with neither flag has no content in the source or in memory, so there is nothing to
  // load.
  constexpr uint16 kHasContent = CachedSectorEntry::kInSource | CachedSectorEntry::kDirty;
  if ((entry->flags & kHasContent) == 0) {
    *isNew = true;
    entry->flags &= static_cast<uint16>(~CachedSectorEntry::kStale);
  } else if (fresh || (entry->flags & CachedSectorEntry::kStale)) {
    // A buffer that failed to load is never handed out nor written back: the
    // caller goes to the source directly and reports that error.
    if (Failed(LoadSector(index, *entry))) {
      // The buffer stays attached, and the mark makes the next call try the load again even though
      // the buffer is no longer fresh.
      entry->flags |= CachedSectorEntry::kStale;
      return nullptr;
    }
    entry->flags &= static_cast<uint16>(~CachedSectorEntry::kStale);
  }
  // Only a buffer obtained just now is known to hold no change; a buffer that
  // was already here keeps its dirty bit.
  if (fresh) entry->flags &= static_cast<uint16>(~CachedSectorEntry::kDirty);
  // Set before the caller has copied its bytes. m_lock, held by the caller, keeps the sector from
  // being saved by another thread in between.
  if (forWrite) entry->flags |= CachedSectorEntry::kDirty;
  ++entry->useCount;
  entry->lastUse = static_cast<int64>(zulplatform::SystemTimeTicks());
  return entry->data;
}

result_t CachedSourceImpl::SaveSector(uint32 index, CachedSectorEntry& entry) {
  const uint32 sectorSize = m_settings.sectorSize;
  const uint64 offset = static_cast<uint64>(index) * sectorSize;
  const uint64 size = m_size.load();
  // The sector lies wholly beyond the current end, as can happen after SetSize, so nothing is
  // written. Without both flags it counts as new if it is used again.
  if (offset >= size) {
    entry.flags &= static_cast<uint16>(~(CachedSectorEntry::kInSource | CachedSectorEntry::kDirty));
    return sOk;
  }
  uint64 length = sectorSize;
  if (!(m_settings.flags & CachedSourceSettings::kStrictSectors)) {
    // Keeps the source from growing past the real end. With size 5000 and sectors of 4096, sector
    // 1 writes 904 bytes; strict mode writes the full 4096.
    length = std::min<uint64>(length, size - offset);
  }
  const ByteRange data{entry.data, entry.data + length};
  const result_t result = m_source->Write(offset, &data);
  // The dirty bit stays set on failure, so a later save can try again.
  if (Failed(result)) {
    OMU_CACHE_TRACE(300, "SaveSector") << ": Cannot write sector to file. error=0x" << std::hex
                                       << ResultBits(result);
    return result;
  }
  entry.flags = static_cast<uint16>((entry.flags & ~CachedSectorEntry::kDirty) |
                                    CachedSectorEntry::kInSource);
  return sOk;
}

// Reads one piece past the cache, straight into the caller's memory. Bytes that the source does
// not deliver are cleared, so a successful call has filled the whole chunk.
result_t CachedSourceImpl::ReadDirect(uint64 position, uint8* destination, uint32 chunk) {
  OMU_CACHE_TRACE(900, "Read") << ": fallback load from " << position << ", " << chunk
                               << " bytes";
  ByteRange range{destination, destination + chunk};
  const result_t result = m_source->Read(position, &range);
  if (Failed(result)) {
    OMU_CACHE_TRACE(300, "Read") << ": Cannot read sector directly from file. error=0x"
                                 << std::hex << ResultBits(result);
    return result;
  }
  uint32 got = 0;
  if (range.end >= destination && range.end <= destination + chunk) {
    got = static_cast<uint32>(range.end - destination);
  }
  std::memset(destination + got, 0, chunk - got);
  return sOk;
}

result_t CachedSourceImpl::WriteDirect(uint64 position, uint32 index, const uint8* source,
                                       uint32 chunk) {
  OMU_CACHE_TRACE(900, "Write") << ": fallback write to " << position << ", " << chunk
                                << " bytes";
  // ByteRange has non-const pointers, hence the cast.
  uint8* bytes = const_cast<uint8*>(source);
  const ByteRange data{bytes, bytes + chunk};
  const result_t result = m_source->Write(position, &data);
  if (Failed(result)) {
    OMU_CACHE_TRACE(300, "Write") << ": Cannot write sector directly to file. error=0x"
                                  << std::hex << ResultBits(result);
    return result;
  }
  // REQUIRES: the table already has this entry, which holds because Write does not come here after
  // failed growth. kInSource makes the next use load the written bytes, and a buffer left by a
  // failed load keeps its stale mark, so it is loaded again too.
  CachedSectorEntry& entry = m_sectors[index];
  entry.flags = static_cast<uint16>((entry.flags & ~CachedSectorEntry::kDirty) |
                                    CachedSectorEntry::kInSource);
  return sOk;
}

result_t CachedSourceImpl::Read(uint64 position, ByteRange* buffer) {
  if (!buffer) return errInvalidArgument;
  uint8* destination = buffer->begin;
  uint64 size = buffer->end > buffer->begin ? static_cast<uint64>(buffer->end - buffer->begin) : 0;
  // Empties the result first, so that the early returns report no bytes.
  buffer->end = buffer->begin;
  OMU_CACHE_TRACE(900, "Read") << ": pos=" << position << ", size=" << size;
  if (size == 0) return sOk;
  sync::CriticalSectionGuard guard(m_lock);
  const uint64 end = m_size.load();
  if (position >= end) return sOk;
  // With size 5000, a read of 200 bytes at 4900 is cut to 100. A read at or behind the end
  // succeeds with an empty range.
  size = std::min(size, end - position);
  const uint32 sectorSize = m_settings.sectorSize;
  // In strict mode the source is read and written in whole sectors, so a piece of a sector is not
  // passed to it directly.
  const bool direct = !(m_settings.flags & CachedSourceSettings::kStrictSectors);
  const result_t result = ForEachSectorPiece(
      position, size, sectorSize, [&](uint64 at, uint32 index, uint32 offset, uint32 chunk) {
        bool isNew = false;
        uint8* data = GetSectorData(index, false, &isNew);
        if (data) {
          if (isNew) std::memset(data, 0, sectorSize);
          std::memcpy(destination, data + offset, chunk);
        } else if (!direct || m_growthFailed) {
          return errOutOfMemory;
        } else {
          const result_t read = ReadDirect(at, destination, chunk);
          if (Failed(read)) return read;
        }
        destination += chunk;
        return sOk;
      });
  // destination moves on after a piece has succeeded, so on failure the range still covers the
  // bytes delivered before it.
  buffer->end = destination;
  return result;
}

result_t CachedSourceImpl::Write(uint64 position, const ByteRange* data) {
  if (!data) return errInvalidArgument;
  const uint8* source = data->begin;
  uint64 size = data->end > data->begin ? static_cast<uint64>(data->end - data->begin) : 0;
  OMU_CACHE_TRACE(900, "Write") << ": pos=" << position << ", size=" << size;
  if (size == 0) return sOk;
  sync::CriticalSectionGuard guard(m_lock);
  const uint32 sectorSize = m_settings.sectorSize;
  const bool direct = !(m_settings.flags & CachedSourceSettings::kStrictSectors);
  const uint64 current = m_size.load();
  if (position > current && current / sectorSize <= 0xFFFFFFFFu) {
    // The gap between the old end and the write reads as zeros.
    const uint32 endIndex = static_cast<uint32>(current / sectorSize);
    const uint32 endOffset = static_cast<uint32>(current % sectorSize);
    bool isNew = false;
    // Asks for write access, so that the zeros put here are marked dirty and reach the source.
    uint8* buffer = GetSectorData(endIndex, true, &isNew);
    if (buffer) {
      // Clears from the old end up to the write or the end of the sector. With size 5000, sectors
      // of 4096 and a write at 6000, endOffset is 904 and gapEnd is 6000 - 4096 = 1904, so bytes
      // 904 to 1903 of sector 1 are cleared.
      const uint64 gapEnd = std::min<uint64>(position - (current - endOffset), sectorSize);
      if (isNew) {
        std::memset(buffer, 0, sectorSize);
      } else {
        std::memset(buffer + endOffset, 0, static_cast<std::size_t>(gapEnd - endOffset));
      }
    }
  }
  return ForEachSectorPiece(
      position, size, sectorSize, [&](uint64 at, uint32 index, uint32 offset, uint32 chunk) {
        bool isNew = false;
        uint8* buffer = GetSectorData(index, true, &isNew);
        if (buffer) {
          if (isNew) {
            // A buffer taken from another sector holds its bytes: clear what
            // the chunk does not cover.
            std::memset(buffer, 0, offset);
            std::memset(buffer + offset + chunk, 0, sectorSize - offset - chunk);
          }
          std::memcpy(buffer + offset, source, chunk);
        } else if (!direct || m_growthFailed) {
          return errOutOfMemory;
        } else {
          const result_t written = WriteDirect(at, index, source, chunk);
          if (Failed(written)) return written;
        }
        source += chunk;
        // The size must grow with each piece and not after the loop. The next piece may take over
        // this sector's buffer, and SaveSector would drop the bytes of a sector that still lay
        // beyond m_size.
        if (at + chunk > m_size.load()) m_size.store(at + chunk);
        return sOk;
      });
}

result_t CachedSourceImpl::Flush() {
  if (!m_source) return errNotInitialized;
  sync::CriticalSectionGuard guard(m_lock);
  result_t result = sOk;
  for (std::size_t index = 0; index < m_sectors.size(); ++index) {
    CachedSectorEntry& entry = m_sectors[index];
    if (!entry.data || !(entry.flags & CachedSectorEntry::kDirty)) continue;
    const result_t saved = SaveSector(static_cast<uint32>(index), entry);
    // Keeps the first error but goes on, so that one failing sector does not hold back the others.
    if (Failed(saved) && Succeeded(result)) result = saved;
  }
  // The source is flushed even if a sector failed; the sector's error is then the one returned.
  const result_t flushed = m_source->Flush();
  return Failed(result) ? result : flushed;
}

result_t CachedSourceImpl::GetSize(uint64* size) {
  if (!size) return errInvalidArgument;
  *size = m_size.load();
  return sOk;
}

// Moves the logical end and nothing else. Read stops at the new end, and SaveSector later drops
// sectors that lie wholly beyond it.
result_t CachedSourceImpl::SetSize(uint64 size) {
  m_size.store(size);
  return sOk;
}

// Counts sectors that hold a buffer and were last used before threshold, which must be in the same
// ticks as lastUse.
uint32 CachedSourceImpl::CountSectorsUsedBefore(uint64 threshold) const noexcept {
  uint32 count = 0;
  for (const CachedSectorEntry& entry : m_sectors) {
    if (entry.data && static_cast<uint64>(entry.lastUse) < threshold) ++count;
  }
  return count;
}

// Leaves the counters to the caller: FreeMemoryLocked lowers m_duty, Close lowers m_loaded. The
// size must be 0 with MEM_RELEASE, and the whole region is freed.
void CachedSourceImpl::FreeSectorBuffer(CachedSectorEntry& entry) noexcept {
  VirtualFree(entry.data, 0, MEM_RELEASE);
  entry.data = nullptr;
  entry.flags &= static_cast<uint16>(~CachedSectorEntry::kStale);
}

// Keeps the private charge from exceeding the number of buffers held. With 5 charged, m_loaded 2
// and m_duty 1, the charge drops to 3 and two sectors' worth goes back to the manager.
void CachedSourceImpl::DischargePrivateExcess() noexcept {
  const uint32 buffers = m_loaded.load() + m_duty.load();
  const uint32 charged = m_privateCharged.load();
  if (charged <= buffers) return;
  m_privateCharged.store(buffers);
  m_manager->ReleasePrivate((charged - buffers) * m_settings.sectorSize);
}

result_t CachedSourceImpl::FreeMemory(uint32 count, uint64* freed) {
  sync::CriticalSectionGuard guard(m_lock);
  FreeMemoryLocked(count, freed);
  return sOk;
}

// Returns false at once, with nothing freed, when another thread holds the lock; FreeMemory waits
// for it instead.
bool CachedSourceImpl::TryFreeMemory(uint32 count, uint64* freed) {
  if (!m_lock.TryEnter()) return false;
  FreeMemoryLocked(count, freed);
  m_lock.Leave();
  return true;
}

// Frees up to count of the buffers owed to the manager and adds their size to *freed, which the
// caller must have initialized. REQUIRES: m_lock is held.
void CachedSourceImpl::FreeMemoryLocked(uint32 count, uint64* freed) {
  OMU_CACHE_TRACE(900, "FreeMemory") << ": sectorCount=" << count
                                     << ", curr.blocks=" << m_loaded.load()
                                     << ", duty blocks=" << m_duty.load();
  while (m_duty.load() > 0 && count > 0) {
    const int64 victim = FindVictim();
    if (victim < 0) break;
    CachedSectorEntry& entry = m_sectors[static_cast<std::size_t>(victim)];
    if (entry.flags & CachedSectorEntry::kDirty) {
      const result_t result = SaveSector(static_cast<uint32>(victim), entry);
      if (Failed(result)) {
        OMU_CACHE_TRACE(300, "FreeMemory") << ": Cannot write sector to file. error=0x"
                                           << std::hex << ResultBits(result);
        // Going on would not help: FindVictim would return the same sector again, and the loop
        // would not end.
        break;
      }
    }
    FreeSectorBuffer(entry);
    *freed += m_settings.sectorSize;
    --count;
    m_duty.fetch_sub(1);
  }
  if (count > 0) {
    // Buffers that could not be freed stay with the source and stay charged.
    const uint32 unpaid = std::min(m_duty.load(), count);
    if (unpaid > 0) {
      m_loaded.fetch_add(unpaid);
      m_duty.fetch_sub(unpaid);
      OMU_CACHE_TRACE(800, "FreeMemory") << ": Cannot release " << unpaid
                                         << " duty sectors, asked " << count;
    }
  }
  DischargePrivateExcess();
}

void CachedSourceImpl::Close() noexcept {
  // Makes a second call do nothing, so the destructor can follow an explicit Close.
  if (!m_source) return;
  // The result is not passed on, so a caller that needs to know about failed writes must call
  // Flush first. With kNoWriteBackOnClose, unsaved changes are discarded.
  if (!(m_settings.flags & CachedSourceSettings::kNoWriteBackOnClose)) Flush();
  if (m_registered) m_manager->Unregister(this);
  // Folds the owed buffers back in, so that the loop can count them all down on one counter: 3
  // loaded and 1 owed make 4.
  m_loaded.fetch_add(m_duty.exchange(0));
  for (CachedSectorEntry& entry : m_sectors) {
    if (!entry.data) continue;
    FreeSectorBuffer(entry);
    m_loaded.fetch_sub(1);
  }
  m_source->Release();
  m_source = nullptr;
  static_cast<IMemoryCacheManager*>(m_manager)->Release();
  m_manager = nullptr;
}

}  // namespace omu
