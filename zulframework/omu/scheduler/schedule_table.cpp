/*
 * Keeps the receivers' schedules as rows and tracks the earliest time at which one falls due.
 * CollectFired hands out due rows by index and marks them in flight; MarkDone, MarkFailed or
 * MarkUndelivered later settles such a row and, if it still has a time, feeds it back into
 * m_nearestFireTime. Rows are flagged instead of erased, because those indices must stay valid in
 * between. Several methods call others that take m_lock again, so the lock must be recursive;
 * Find, FindSlot, LowerNearest and ExhaustCount leave the locking to their callers.
 */
#include "omu/scheduler/schedule_table.h"

#include "omu/result_codes.h"
#include "omu/scheduler/next_fire_time.h"
#include "omu/trace/trace.h"
#include "schedule_text.h"
#include "win32/clock.h"

namespace omu {
namespace scheduler {

using detail::FireTimeText;
using detail::ReceiverIdText;
using sync::CriticalSectionGuard;

namespace {

std::string RowIds(const ScheduleEntry& row) {
  return ReceiverIdText(row.schedule.scheduleReceiverId) + "." + std::to_string(row.schedule.scheduleId);
}

// The row must hold a schedule. The object is reached through an untyped pointer, so each schedule
// kind has to begin with its ScheduleBase part.
ScheduleBase& BaseOf(ScheduleEntry& row) { return *static_cast<ScheduleBase*>(row.schedule.schedule.get_object()); }

}  // namespace

datetime_t CurrentTime() noexcept { return datetime_t::FromValue(zulplatform::SystemTimeTicks()); }

ScheduleTable::ScheduleTable(ITracer* tracer, IAllocator* allocator)
    : m_tracer(tracer), m_startTime(CurrentTime()), m_allocator(allocator),
      m_rows(omu::Allocator<ScheduleEntry>(allocator)),
      m_unreadEntries(omu::Allocator<uint32>(allocator)) {
  OMU_TRACE(m_tracer, 700) << "sched\tUTC<->Local: " << static_cast<long long>(m_utcToLocalOffset);
}

// Passes over rows that are not live, so a removed schedule is not found although its row still
// sits in m_rows.
uint32 ScheduleTable::Find(const guid_t& receiverId, uint32 scheduleId) const {
  for (uint32 i = 0; i < m_rows.size(); ++i) {
    const ScheduleEntry& row = m_rows[i];
    if (row.IsLive() && row.schedule.scheduleId == scheduleId && row.schedule.scheduleReceiverId == receiverId)
      return i;
  }
  return kNone;
}

// Makes two searches in one pass. A live match gives sOk and its index; otherwise the result is
// errNotFound and index names the last reusable row seen, or kNone when the caller must append.
// With reusable rows 1 and 4 and no match, index ends as 4.
result_t ScheduleTable::FindSlot(const guid_t& receiverId, uint32 scheduleId, uint32& index) const {
  index = kNone;
  for (uint32 i = 0; i < m_rows.size(); ++i) {
    const ScheduleEntry& row = m_rows[i];
    if (row.IsLive()) {
      if (row.schedule.scheduleId == scheduleId && row.schedule.scheduleReceiverId == receiverId) {
        index = i;
        return sOk;
      }
    } else if ((row.state & (kRowInFlight | kRowChanged)) == 0) {
      // A dead row still in flight may be named by a FiredSchedule record, so it is not reused;
      // one marked kRowChanged is passed over as well.
      index = i;
    }
  }
  return errNotFound;
}

// Can only lower the nearest time, never raise it. A full rebuild therefore first resets
// m_nearestFireTime to datetime_t(), which must compare above real fire times, and then runs over
// the rows.
void ScheduleTable::LowerNearest(const ScheduleEntry& row) noexcept {
  if (row.IsTimed() && row.fireTime.GetValue() < m_nearestFireTime.GetValue()) m_nearestFireTime = row.fireTime;
}

result_t ScheduleTable::SetSchedule(const guid_t& receiverId, uint32 scheduleId, const ScheduleHolder& schedule) {
  if (schedule.empty() || !schedule.descriptor() || detail::HasZeroPeriod(schedule)) return errInvalidArgument;
  CriticalSectionGuard guard(m_lock);
  OMU_TRACE(m_tracer, 700) << "sched\tset schedule: " << ReceiverIdText(receiverId) << "." << scheduleId << " = "
                           << detail::ScheduleText(schedule);
  ScheduleHolder clone;
  // The table keeps its own copy, made with its own allocator, so the execution count it
  // decrements later is not the caller's.
  clone.assign(schedule, m_allocator.Get());
  const bool disabled = (clone->flags & kFlagDisabled) != 0;
  uint32 index = kNone;
  if (FindSlot(receiverId, scheduleId, index) == sOk) {
    ScheduleEntry& row = m_rows[index];
    row.schedule.schedule = std::move(clone);
    // Replacing a schedule lifts an earlier disabling but keeps the other bits, so a row that is
    // in flight or waiting for its receiver stays so. The last delivery time is kept too.
    row.state = static_cast<uint8>((row.state | kRowChanged | kRowDefined) & ~kRowDisabled);
    if (disabled) row.state |= kRowDisabled;
  } else {
    if (index == kNone) {
      m_rows.push_back(ScheduleEntry());
      index = static_cast<uint32>(m_rows.size() - 1);
    }
    ScheduleEntry& row = m_rows[index];
    row.schedule.scheduleReceiverId = receiverId;
    row.schedule.scheduleId = scheduleId;
    row.schedule.schedule = std::move(clone);
    // A reused row must not pass on the delivery time of the schedule that held it before, since
    // RecalcNextFireTime feeds that time into the calculation.
    row.lastDeliveryTime = datetime_t();
    row.state = static_cast<uint8>(kRowChanged | kRowDefined | (disabled ? kRowDisabled : 0));
  }
  RecalcNextFireTime(index);
  m_changed = true;
  return sOk;
}

result_t ScheduleTable::RemoveSchedule(const guid_t& receiverId, uint32 scheduleId) {
  CriticalSectionGuard guard(m_lock);
  OMU_TRACE(m_tracer, 700) << "sched\tremove schedule: " << ReceiverIdText(receiverId) << "." << scheduleId;
  const uint32 index = Find(receiverId, scheduleId);
  // Removing an unknown schedule counts as success, so a repeated removal is harmless and does not
  // mark the table changed.
  if (index == kNone) return sOk;
  ScheduleEntry& row = m_rows[index];
  row.state |= kRowChanged | kRowDeleted;
  m_changed = true;
  // Only the loss of the row that set the nearest time requires a rebuild; for a later row the
  // stored minimum still holds.
  if (m_nearestFireTime == row.fireTime) {
    m_nearestFireTime = datetime_t();
    for (const ScheduleEntry& other : m_rows) LowerNearest(other);
  }
  return sOk;
}

result_t ScheduleTable::GetSchedule(const guid_t& receiverId, uint32 scheduleId, ScheduleHolder& out) {
  CriticalSectionGuard guard(m_lock);
  const uint32 index = Find(receiverId, scheduleId);
  if (index == kNone) return errNotFound;
  out.assign(m_rows[index].schedule.schedule, m_allocator.Get());
  return sOk;
}

// Appends to out without clearing it; a receiver without live rows yields sOk and adds nothing.
result_t ScheduleTable::GetSchedules(const guid_t& receiverId, types::vector_t<ScheduleDescriptor>& out) {
  CriticalSectionGuard guard(m_lock);
  for (const ScheduleEntry& row : m_rows) {
    if (!row.IsLive() || row.schedule.scheduleReceiverId != receiverId) continue;
    out.push_back(row.schedule);
    // Callers get the time at which the row will really fire, postponement included, not the
    // calculated time kept in the row's own nextFireTime.
    out.back().nextFireTime = row.fireTime;
  }
  return sOk;
}

// Rebuilds the nearest time from the rows that are not yet due. The due ones are left out until
// they are settled, so a caller must settle each record it receives or that row drops out of the
// timing. A row due exactly at now counts as due.
result_t ScheduleTable::CollectFired(datetime_t now, types::vector_t<FiredSchedule>& out) {
  CriticalSectionGuard guard(m_lock);
  OMU_TRACE(m_tracer, 700) << "sched\tfired schedules:";
  m_nearestFireTime = datetime_t();
  for (uint32 i = 0; i < m_rows.size(); ++i) {
    ScheduleEntry& row = m_rows[i];
    if (!row.IsTimed()) continue;
    if (row.fireTime.GetValue() <= now.GetValue()) {
      row.state |= kRowInFlight;
      OMU_TRACE(m_tracer, 700) << "sched\t - " << RowIds(row);
      FiredSchedule fired;
      fired.index = i;
      fired.receiverId = row.schedule.scheduleReceiverId;
      fired.scheduleId = row.schedule.scheduleId;
      out.push_back(fired);
    } else {
      LowerNearest(row);
    }
  }
  return sOk;
}

// The callers choose the bits: MarkDone has already set kRowChanged, while MarkFailed has not and
// passes it along with the deleted or disabled bit.
void ScheduleTable::ExhaustCount(ScheduleEntry& row, uint8 deletedBits, uint8 disabledBits) {
  if (BaseOf(row).flags & kFlagDeleteWhenDone) {
    row.state |= deletedBits;
    OMU_TRACE(m_tracer, 700) << "sched\tschedule count exceeded: marked for deletion";
  } else {
    row.state |= disabledBits;
    OMU_TRACE(m_tracer, 700) << "sched\tschedule count exceeded: disabled";
  }
}

// Settles a row as delivered. The delivery time is stored before RecalcNextFireTime runs, because
// the calculation takes it as input.
void ScheduleTable::MarkDone(uint32 index, datetime_t deliveryTime) {
  CriticalSectionGuard guard(m_lock);
  ScheduleEntry& row = m_rows[index];
  row.state = static_cast<uint8>((row.state & ~kRowInFlight) | kRowChanged);
  row.lastDeliveryTime = deliveryTime;
  OMU_TRACE(m_tracer, 700) << "sched\tschedule done: {" << RowIds(row);
  ScheduleBase& base = BaseOf(row);
  m_changed = true;
  // A count of 0 means no limit and is never decremented. A count of 3 becomes 2 and the row gets
  // a new time; a count of 1 becomes 0, and the row is deleted or disabled without one.
  if (base.executionCount != 0 && --base.executionCount == 0) {
    ExhaustCount(row, kRowDeleted, kRowDisabled);
    return;
  }
  RecalcNextFireTime(index);
}

void ScheduleTable::MarkFailed(uint32 index, ReceiverRegistry& registry) {
  CriticalSectionGuard guard(m_lock);
  ScheduleEntry& row = m_rows[index];
  row.state = static_cast<uint8>(row.state & ~kRowInFlight);
  OMU_TRACE(m_tracer, 700) << "sched\tschedule failed: {" << RowIds(row);
  ScheduleBase& base = BaseOf(row);
  // A failed run uses up one execution, except for schedules with kFlagFromLastDelivery, whose
  // count goes down only on delivery.
  if ((base.flags & kFlagFromLastDelivery) == 0 && base.executionCount != 0 && --base.executionCount == 0) {
    ExhaustCount(row, kRowChanged | kRowDeleted, kRowChanged | kRowDisabled);
    m_changed = true;
    return;
  }
  if (!registry.Contains(row.schedule.scheduleReceiverId)) {
    OMU_TRACE(m_tracer, 700) << "sched\tschedule has no receiver: temporary disabled";
    // Without a receiver the row would fail again at each due time, so it is suspended without a
    // new time. Both bits and the counter belong together: ReEnable looks for the waiting bit and
    // uses m_waitingCount to end its search early.
    row.state |= kRowTemporarilyDisabled | kRowWaitingForReceiver;
    ++m_waitingCount;
    return;
  }
  RecalcNextFireTime(index);
}

// Takes back a collected row that was never handed over. Its fire time and count stay as they
// were, so it is still due and fires at the next collection. A row already settled is left alone.
void ScheduleTable::MarkUndelivered(uint32 index) {
  CriticalSectionGuard guard(m_lock);
  ScheduleEntry& row = m_rows[index];
  if ((row.state & kRowInFlight) == 0) return;
  row.state = static_cast<uint8>(row.state & ~kRowInFlight);
  OMU_TRACE(m_tracer, 700) << "sched\tschedule not delivered: " << RowIds(row);
  LowerNearest(row);
}

datetime_t ScheduleTable::GetNearestFireTime() {
  CriticalSectionGuard guard(m_lock);
  OMU_TRACE(m_tracer, 800) << "sched\tnearest fire time: " << FireTimeText(m_nearestFireTime.GetValue());
  return m_nearestFireTime;
}

// Wakes the rows that MarkFailed suspended for this receiver. Their times are calculated afresh
// from the current time, and the loop stops as soon as no row is waiting any more.
void ScheduleTable::ReEnable(const guid_t& receiverId) {
  CriticalSectionGuard guard(m_lock);
  for (uint32 i = 0; i < m_rows.size() && m_waitingCount > 0; ++i) {
    ScheduleEntry& row = m_rows[i];
    if (!row.IsLive() || (row.state & kRowWaitingForReceiver) == 0 || row.schedule.scheduleReceiverId != receiverId)
      continue;
    OMU_TRACE(m_tracer, 700) << "sched\tschedule re-enabled: " << RowIds(row);
    row.state = static_cast<uint8>(row.state & ~(kRowTemporarilyDisabled | kRowWaitingForReceiver));
    RecalcNextFireTime(i);
    --m_waitingCount;
  }
}

// Gives sOk inside the window, sFalse when a window opens later and errNotMatched when there is
// none. The conditions are read in local time when timeType is 0, otherwise in UTC.
result_t ScheduleTable::CheckWindow(datetime_t now, uint32 index) {
  CriticalSectionGuard guard(m_lock);
  const ScheduleBase& base = BaseOf(m_rows[index]);
  uint64 out = 0;
  return detail::CheckConditions(now.GetValue(), base.conditions, base.timeType == 0, out);
}

// Calculates the row's next time and ends in one of three ways: a new fire time, a lasting
// deletion or disabling when no time is left, or a temporary disabling.
void ScheduleTable::RecalcNextFireTime(uint32 index) {
  CriticalSectionGuard guard(m_lock);
  ScheduleEntry& row = m_rows[index];
  const detail::FireTimeInputs in{CurrentTime().GetValue(), row.lastDeliveryTime.GetValue(),
                                  m_startTime.GetValue()};
  // Goes in as the previous calculated time and comes back as the new one.
  uint64 next = row.nextFireTime.GetValue();
  const result_t outcome = detail::NextFireTime(row.schedule.schedule, in, next);
  if (outcome == errNotFound) {
    const bool remove = (BaseOf(row).flags & kFlagDeleteWhenDone) != 0;
    row.state |= remove ? kRowDeleted : kRowDisabled;
    // This outcome is lasting and has to be saved; the temporary disabling below does not mark the
    // table changed.
    m_changed = true;
    OMU_TRACE(m_tracer, 700) << "sched\tschedule has no next time - " << (remove ? "deleted" : "disabled") << ": "
                             << RowIds(row);
    return;
  }
  if (outcome == errAlreadyDone) {
    row.state |= kRowTemporarilyDisabled;
    OMU_TRACE(m_tracer, 700) << "sched\tschedule has no next time - temporary disabled: " << RowIds(row);
    return;
  }
  row.nextFireTime = datetime_t::FromValue(next);
  // The postponement is not added to kNotSet, since the sum would no longer be recognized as "no
  // time".
  row.fireTime = next == detail::kNotSet ? row.nextFireTime
                                         : datetime_t::FromValue(next + detail::PostponementTicks(BaseOf(row)));
  OMU_TRACE(m_tracer, 700) << "sched\tschedule next fire time is " << FireTimeText(row.fireTime.GetValue()) << ": "
                           << RowIds(row);
  LowerNearest(row);
}

void ScheduleTable::RecalcAll() {
  CriticalSectionGuard guard(m_lock);
  // Reset first, because the recalculation of each row can only lower the value.
  m_nearestFireTime = datetime_t();
  for (uint32 i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].IsLive()) RecalcNextFireTime(i);
}

}  // namespace scheduler
}  // namespace omu
