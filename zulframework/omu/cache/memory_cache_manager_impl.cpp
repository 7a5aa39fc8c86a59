/*
 * Shares one byte budget among a group of cached sources. AcquireBlock charges memory against the
 * high limit and, when a block does not fit, has Reclaim take sectors from other sources. Sectors
 * leave in two stages: TakeSectors moves them from a source's loaded count to its duty count under
 * m_lock, and the source frees them after m_lock is left. Unregister waits for that duty to drain
 * before it unlinks a source. The totals are atomics, while m_lock guards the list. Source locks
 * come before m_lock, so code that already holds m_lock may only try a source lock.
 */
#include "omu/cache/memory_cache_manager_impl.h"

#include <algorithm>

#include "omu/result_codes.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/object.h"
#include "omu/trace/trace.h"
#include "win32/clock.h"
#include "win32/sleep.h"

namespace omu {
namespace {

constexpr DWORD kUnregisterSleepMs = 5;

// Multiplies in 64 bits and then narrows to the 32-bit width of the totals: 10 sectors of 4096
// bytes give 40960.
uint32 Bytes(uint64 sectors, uint32 sectorSize) {
  return static_cast<uint32>(sectors * sectorSize);
}

}  // namespace

MemoryCacheManagerImpl::MemoryCacheManagerImpl(IServiceLocator* locator)
    : ObjectRootEx(locator) {}

MemoryCacheManagerImpl::~MemoryCacheManagerImpl() = default;

result_t MemoryCacheManagerImpl::CreateCachedSource(const CachedSourceSettings* settings,
                                                    IDataSource* source, IDataSource** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  if (!settings) return errInvalidArgument;
  using Cached = Object<CachedSourceImpl, LocatorObjectFactory>;
  Cached* cached = nullptr;
  result_t result = Cached::CreateInstance(GetServiceLocator(), &cached);
  if (Failed(result)) return result;
  IDataSource* face = nullptr;
  // From here two references are held, one from creation and one through face. Failure must drop
  // both; success drops the first and hands face to the caller.
  result = cached->QueryInterface(OMU_UUID_OF(IDataSource), reinterpret_cast<void**>(&face));
  if (Succeeded(result)) result = cached->Init(this, source, settings);
  if (Failed(result)) {
    if (face) face->Release();
    cached->Release();
    return result;
  }
  cached->Release();
  *out = face;
  return sOk;
}

result_t MemoryCacheManagerImpl::Construct(const MemoryCacheLimits* limits) {
  return StoreLimits(limits);
}

result_t MemoryCacheManagerImpl::SetLimits(const MemoryCacheLimits* limits) {
  return StoreLimits(limits);
}

result_t MemoryCacheManagerImpl::StoreLimits(const MemoryCacheLimits* limits) {
  if (!limits) return errInvalidArgument;
  // The age and both limits are stored before the shrink, because ShrinkUsedMemory reads them back
  // from the members. Its result is ignored, so the new limits stay in force even if nothing could
  // be freed.
  m_maxAge.store(limits->maxAge);
  OMU_TRACE(GetTracer(), 600) << "cache\tset limits: low=" << limits->low
                              << ", high=" << limits->high;
  m_low.store(limits->low);
  m_high.store(limits->high);
  if (m_allocated.load() > limits->high) ShrinkUsedMemory();
  return sOk;
}

result_t MemoryCacheManagerImpl::GetLimits(MemoryCacheLimits* limits) {
  if (!limits) return errInvalidArgument;
  limits->low = m_low.load();
  limits->high = m_high.load();
  limits->maxAge = m_maxAge.load();
  return sOk;
}

uint32 MemoryCacheManagerImpl::SourceCount() const noexcept {
  sync::CriticalSectionGuard guard(m_lock);
  return m_sourceCount;
}

result_t MemoryCacheManagerImpl::Register(CachedSourceImpl* source) {
  if (!source) return errUnspecified;
  uint32 count = 0;
  {
    sync::CriticalSectionGuard guard(m_lock);
    m_sources.PushBack(source);
    // The count is copied under the lock so that the trace below reports the value this call
    // produced.
    count = ++m_sourceCount;
  }
  OMU_TRACE(GetTracer(), 800) << "omu::MemoryCacheManagerImpl::Register"
                              << ": source=" << static_cast<const void*>(source)
                              << ", source count=" << count;
  return sOk;
}

result_t MemoryCacheManagerImpl::Unregister(CachedSourceImpl* source) {
  if (!source) return errUnspecified;
  OMU_TRACE(GetTracer(), 800) << "omu::MemoryCacheManagerImpl::Unregister"
                              << ": source=" << static_cast<const void*>(source) << " - closing";
  // Takes the source off the list and its buffers (those still owed too: the
  // source frees them all when it closes) off the totals.
  auto detach = [this, source]() {
    const uint32 sectorSize = source->SectorSize();
    const uint32 buffers = source->LoadedCount().load() + source->DutyCount().load();
    m_allocated.fetch_sub(Bytes(buffers, sectorSize));
    // exchange reads and clears the source's private charge in one step, so the same sectors
    // cannot be taken off m_private again from that counter.
    m_private.fetch_sub(Bytes(source->PrivateCharged().exchange(0), sectorSize));
    m_sources.Remove(source);
    --m_sourceCount;
  };
  // The limit is tested after the sleep, so passes = 3 allows four duty checks and four sleeps, at
  // least about 20 ms, before the source is detached by force.
  const uint32 passes = m_unregisterPasses.load();
  for (uint32 pass = 0;; ++pass) {
    {
      sync::CriticalSectionGuard guard(m_lock);
      // A source that was never registered, or is already detached, stops here before the totals
      // are touched.
      if (!source->IsLinked()) return errNotFound;
      if (source->DutyCount().load() == 0) {
        detach();
        return sOk;
      }
    }
    Sleep(kUnregisterSleepMs);
    // A FreeMemory running on the source ends before this lock is had.
    sync::CriticalSectionGuard sourceLock(source->Lock());
    // On timeout the source is unlinked and its bytes are taken off all the same. errLocked
    // therefore means "removed with duty outstanding", not "still registered".
    if (pass >= passes) {
      OMU_TRACE(GetTracer(), 300) << "omu::MemoryCacheManagerImpl::Unregister"
                                  << ": source=" << static_cast<const void*>(source)
                                  << " - is waiting too long to repay your duty: "
                                  << source->DutyCount().load();
      sync::CriticalSectionGuard guard(m_lock);
      detach();
      return errLocked;
    }
  }
}

// Charges size bytes for source, whose lock the caller holds. A zero size succeeds without any
// charge.
result_t MemoryCacheManagerImpl::AcquireBlock(CachedSourceImpl* source, uint32 size,
                                              bool isPrivate) {
  if (!source) return errUnspecified;
  if (size == 0) return sOk;
  OMU_TRACE(GetTracer(), 900) << "omu::MemoryCacheManagerImpl::AcquireBlock"
                              << ": source=" << static_cast<const void*>(source)
                              << ", size=" << size << ", " << (isPrivate ? "private, " : "")
                              << "currently allocated=" << m_allocated.load()
                              << "(private=" << m_private.load() << ")";
  const uint64 high = m_high.load();
  uint32 current = m_allocated.load();
  // The sum is formed in 64 bits so it cannot wrap. With high = 1000 and current = 900, a size of
  // 100 fits and 101 does not. A failed exchange reloads current, so the limit is tested again
  // against the fresh total.
  while (static_cast<uint64>(current) + size <= high) {
    if (m_allocated.compare_exchange_weak(current, current + size)) {
      if (isPrivate) m_private.fetch_add(size);
      return sOk;
    }
  }
  // Private sectors are never reclaimed, so if they and the new block alone exceed the limit,
  // emptying other sources would not help.
  if (static_cast<uint64>(m_private.load()) + size > high) return errOutOfMemory;
  const uint64 freed = Reclaim(size, source);
  // Freed buffers are still counted in m_allocated at this point. If 6000 bytes are wanted and two
  // 4096-byte sectors go, 8192 are freed: the block takes over 6000 of that charge and 2192 are
  // subtracted. When too little was freed, all of it is subtracted and the request fails.
  if (freed < size) {
    m_allocated.fetch_sub(static_cast<uint32>(freed));
    return errOutOfMemory;
  }
  // The freed buffers make room for the new one.
  m_allocated.fetch_sub(static_cast<uint32>(freed - size));
  if (isPrivate) m_private.fetch_add(size);
  return sOk;
}

// Undoes a successful AcquireBlock, so size and isPrivate must match what was charged there.
void MemoryCacheManagerImpl::ReturnBlock(uint32 size, bool isPrivate) noexcept {
  m_allocated.fetch_sub(size);
  if (isPrivate) m_private.fetch_sub(size);
}

// Lowers the private total only; the bytes stay counted in m_allocated.
void MemoryCacheManagerImpl::ReleasePrivate(uint32 bytes) noexcept { m_private.fetch_sub(bytes); }

uint32 MemoryCacheManagerImpl::TakeSectors(CachedSourceImpl* source, uint32 n) noexcept {
  // Under the manager lock the loaded count only grows (its source adds
  // buffers under its own lock), so what is seen here can be taken.
  const uint32 loaded = source->LoadedCount().load();
  // A source's private sectors stay with it: with 10 loaded and 4 private, a request for 8 takes
  // 6.
  const uint32 keep = source->PrivateSectorCount();
  if (loaded <= keep) return 0;
  const uint32 taken = std::min(n, loaded - keep);
  source->DutyCount().fetch_add(taken);
  source->LoadedCount().fetch_sub(taken);
  return taken;
}

uint64 MemoryCacheManagerImpl::Reclaim(uint32 wanted, CachedSourceImpl* requester) {
  types::vector_t<ReclaimEntry>& plan = requester->ReclaimPlan();
  plan.clear();
  {
    sync::CriticalSectionGuard guard(m_lock);
    // A source that still owes sectors could be waiting for one of the planned
    // sources' locks: it makes no plan.
    if (requester->DutyCount().load() != 0) return 0;
    try {
      // Room for every listed source is reserved before anything is taken, so push_back cannot
      // fail after sectors have already moved to duty.
      plan.reserve(m_sourceCount);
    } catch (...) {
      return 0;
    }
    uint64 left = wanted;
    m_sources.ForEach([&](CachedSourceImpl* source) {
      if (left == 0 || source == requester) return;
      const uint32 sectorSize = source->SectorSize();
      // Rounds up to whole sectors: 5000 bytes at 4096 per sector need (5000 + 4095) / 4096 = 2.
      const uint64 sectors = (left + sectorSize - 1) / sectorSize;
      const uint32 taken = TakeSectors(source, static_cast<uint32>(std::min<uint64>(sectors, 0xFFFFFFFFu)));
      if (taken == 0) return;
      // The last sector may overshoot what is left, so the subtraction is capped to stop the
      // unsigned value wrapping.
      left -= std::min<uint64>(left, static_cast<uint64>(taken) * sectorSize);
      plan.push_back(ReclaimEntry{source, taken});
    });
  }
  // The requester's lock is held: waiting for another source's lock here
  // would order source locks against each other. A source busy on another
  // thread keeps its sectors.
  uint64 freed = 0;
  for (const ReclaimEntry& entry : plan) {
    if (entry.source->TryFreeMemory(entry.count, &freed)) continue;
    // The source was busy and freed nothing, so its sectors go back from duty to loaded. Without
    // this Unregister would keep waiting for them.
    sync::CriticalSectionGuard guard(m_lock);
    entry.source->LoadedCount().fetch_add(entry.count);
    entry.source->DutyCount().fetch_sub(entry.count);
  }
  plan.clear();
  return freed;
}

result_t MemoryCacheManagerImpl::ShrinkUsedMemory() {
  const uint32 allocated = m_allocated.load();
  const uint32 privateBytes = m_private.load();
  OMU_TRACE(GetTracer(), 600) << "cache\tshrink memory: allocated=" << allocated
                              << ", private=" << privateBytes;
  // The low limit only decides whether to shrink at all. Once past it, age alone selects the
  // sectors, so the result may end above or below low.
  if (allocated <= m_low.load() || privateBytes == allocated) return sOk;
  const uint64 now = zulplatform::SystemTimeTicks();
  const uint64 maxAge = m_maxAge.load();
  // Clamped to zero when maxAge exceeds the clock, which would otherwise wrap. With now = 1000 and
  // maxAge = 300, sectors last used before 700 qualify.
  const uint64 threshold = now > maxAge ? now - maxAge : 0;
  try {
    types::vector_t<ReclaimEntry> noted{Allocator<ReclaimEntry>(GetAllocator())};
    {
      sync::CriticalSectionGuard guard(m_lock);
      // Reserved up front for the same reason as in Reclaim: a throw after TakeSectors would leave
      // duty that nobody repays.
      noted.reserve(m_sourceCount);
      m_sources.ForEach([&](CachedSourceImpl* source) {
        if (source->LoadedCount().load() <= source->PrivateSectorCount()) return;
        // The sector table belongs to the source's lock. Waiting for it here
        // could deadlock with a source that waits for this lock in
        // AcquireBlock: a busy source is left for the next shrink.
        if (!source->Lock().TryEnter()) return;
        const uint32 old = source->CountSectorsUsedBefore(threshold);
        source->Lock().Leave();
        const uint32 taken = TakeSectors(source, old);
        if (taken != 0) noted.push_back(ReclaimEntry{source, taken});
      });
    }
    uint64 freed = 0;
    // Runs after m_lock is left, because FreeMemory needs the source's lock and that one comes
    // first in the lock order.
    for (const ReclaimEntry& entry : noted) entry.source->FreeMemory(entry.count, &freed);
    m_allocated.fetch_sub(static_cast<uint32>(freed));
  } catch (...) {
    return ExceptionToResult();
  }
  OMU_TRACE(GetTracer(), 800) << "omu::MemoryCacheManagerImpl::ShrinkUsedMemory"
                              << ": compacted to " << m_allocated.load();
  return sOk;
}

}  // namespace omu
