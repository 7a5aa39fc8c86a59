// The records that bind schedules to receivers: ScheduleDescriptor (what
// clients see), ScheduleEntry (one row of the scheduler's table, saved by the
// persistence), SchedulerSettings, and FiredSchedule (one due row handed to
// the delivery). The run-time times of a row are not in the field tables, so
// they are neither saved nor sent.
#pragma once

#include "omu/scheduler/schedule_records.h"
#include "omu/types/guid.h"

namespace omu {
namespace scheduler {

struct ScheduleDescriptor {
  guid_t scheduleReceiverId{};
  uint32 scheduleId = 0;
  ScheduleHolder schedule;
  // The row's fire time as GetSchedules reports it; not serialised.
  datetime_t nextFireTime;

  OMU_SEROBJ_RECORD(0x141c3d6c);
};

// Row state bits.
constexpr uint8 kRowDeleted = 0x01;
constexpr uint8 kRowInFlight = 0x02;
constexpr uint8 kRowTemporarilyDisabled = 0x04;
constexpr uint8 kRowWaitingForReceiver = 0x08;
constexpr uint8 kRowChanged = 0x10;
constexpr uint8 kRowDefined = 0x20;
constexpr uint8 kRowDisabled = 0x40;
// A row takes part in timing only when none of these is set.
constexpr uint8 kRowNotTimed = kRowDeleted | kRowInFlight | kRowTemporarilyDisabled | kRowDisabled;

struct ScheduleEntry {
  ScheduleDescriptor schedule;
  datetime_t nextFireTime;      // before postponement
  datetime_t fireTime;          // when the row falls due
  datetime_t lastDeliveryTime;  // last successful hand-over
  alignas(8) datetime_t lastDeliveryTimeForStorage{0, 0};
  uint8 state = 0;

  bool IsLive() const noexcept { return (state & kRowDeleted) == 0; }
  bool IsTimed() const noexcept { return (state & kRowNotTimed) == 0; }

  OMU_SEROBJ_RECORD(0xd5974e38);
};

struct SchedulerSettings {
  bool asyncConcurrentSchedulesProcessing = false;
  OMU_SEROBJ_RECORD(0xfa494d3a);
};

struct FiredSchedule {
  uint32 index = 0;
  guid_t receiverId{};
  uint32 scheduleId = 0;
};

}  // namespace scheduler
}  // namespace omu
