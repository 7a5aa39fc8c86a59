// omu::scheduler::ScheduleTable: the scheduler's rows (one ScheduleEntry per
// schedule, addressed by index and never erased while the table lives), the
// nearest fire time over the rows that take part in timing, and the changed
// flag that the persistence clears. Every operation takes the table's own
// re-entrant lock; the next fire time of a row is computed under it.
//
// The table keeps one reference to its tracer and to the allocator with which
// it clones schedules.
#pragma once

#include "omu/allocator.h"
#include "omu/rtl/objptr.h"
#include "omu/scheduler/receiver_registry.h"
#include "omu/scheduler/schedule_descriptor.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/tracer.h"
#include "omu/types/vector.h"

namespace omu {
namespace scheduler {

class ScheduleTable {
 public:
  // Reads the clock for the start time. REQUIRES: allocator not null.
  ScheduleTable(ITracer* tracer, IAllocator* allocator);
  ~ScheduleTable() = default;
  ScheduleTable(const ScheduleTable&) = delete;
  ScheduleTable& operator=(const ScheduleTable&) = delete;

  // 0x80000046 (nothing touched) for an empty holder or a period of 0.
  result_t SetSchedule(const guid_t& receiverId, uint32 scheduleId, const ScheduleHolder& schedule);
  result_t RemoveSchedule(const guid_t& receiverId, uint32 scheduleId);
  // 0x8000004c when there is no live row.
  result_t GetSchedule(const guid_t& receiverId, uint32 scheduleId, ScheduleHolder& out);
  result_t GetSchedules(const guid_t& receiverId, types::vector_t<ScheduleDescriptor>& out);
  // Marks every timed row due at now as in flight and appends it to out.
  result_t CollectFired(datetime_t now, types::vector_t<FiredSchedule>& out);
  void MarkDone(uint32 index, datetime_t deliveryTime);
  void MarkFailed(uint32 index, ReceiverRegistry& registry);
  // A row collected but never handed to its receiver: no longer in flight and
  // due again at its old fire time.
  void MarkUndelivered(uint32 index);
  datetime_t GetNearestFireTime();
  void ReEnable(const guid_t& receiverId);
  // The window test of the row's conditions at now, in the row's own time basis.
  result_t CheckWindow(datetime_t now, uint32 index);
  void RecalcNextFireTime(uint32 index);

  datetime_t StartTime() const noexcept { return m_startTime; }

  // For the persistence: the lock, the rows, the allocator, the changed flag,
  // and the positions, in the stored "schedules" node, of the entries the load
  // could not read, which every save carries over as they are.
  sync::CriticalSection& Lock() noexcept { return m_lock; }
  types::vector_t<ScheduleEntry>& Rows() noexcept { return m_rows; }
  types::vector_t<uint32>& UnreadEntries() noexcept { return m_unreadEntries; }
  ITracer* Tracer() const noexcept { return m_tracer.Get(); }
  IAllocator* Allocator() const noexcept { return m_allocator.Get(); }
  bool IsChanged() const noexcept { return m_changed; }
  void SetChanged(bool changed) noexcept { m_changed = changed; }
  // After a load: the nearest time is recomputed from every live row.
  void RecalcAll();

 private:
  static constexpr uint32 kNone = ~uint32{0};
  uint32 Find(const guid_t& receiverId, uint32 scheduleId) const;
  result_t FindSlot(const guid_t& receiverId, uint32 scheduleId, uint32& index) const;
  void LowerNearest(const ScheduleEntry& row) noexcept;
  // Books the exhaustion of a row's count: deleted with kFlagDeleteWhenDone, else disabled.
  void ExhaustCount(ScheduleEntry& row, uint8 deletedBits, uint8 disabledBits);

  objptr_t<ITracer> m_tracer;
  datetime_t m_startTime;
  objptr_t<IAllocator> m_allocator;
  sync::CriticalSection m_lock;
  types::vector_t<ScheduleEntry> m_rows;
  types::vector_t<uint32> m_unreadEntries;
  datetime_t m_nearestFireTime;
  int64 m_utcToLocalOffset = 0;
  bool m_changed = false;
  uint32 m_waitingCount = 0;
};

// The current system time.
datetime_t CurrentTime() noexcept;

}  // namespace scheduler
}  // namespace omu
