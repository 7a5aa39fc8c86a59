// The scheduler's interfaces. Clients attach receivers under 16-byte ids and
// set schedules for them under 32-bit ids; the scheduler calls each
// receiver's OnSchedule whenever one of its schedules falls due. Every
// operation returns a result code and lets no exception out.
#pragma once

#include "omu/scheduler/ischedule_receiver.h"
#include "omu/scheduler/schedule_descriptor.h"
#include "omu/threading/irunnable.h"
#include "omu/types/vector.h"

namespace omu {
namespace scheduler {

struct IScheduler : IObject {
  OMU_INTERFACE_ID(0x1daa4e9a);

  // Slot 3: attaches (or replaces) the receiver of an id; its waiting rows fire again.
  virtual result_t AttachReceiver(const guid_t& receiverId, IScheduleReceiver* receiver) = 0;
  // Slot 4.
  virtual result_t DetachReceiver(const guid_t& receiverId) = 0;
  // Slot 5: appends every attached id in ascending order.
  virtual result_t GetReceivers(types::vector_t<guid_t>& ids) = 0;
  // Slot 6: one reference added; 0x8000004c when not attached.
  virtual result_t GetReceiver(const guid_t& receiverId, IScheduleReceiver** receiver) = 0;
  // Slot 7: the receiver need not be attached. 0x80000046 for an empty holder
  // or a period of 0.
  virtual result_t SetSchedule(const guid_t& receiverId, uint32 scheduleId,
                               const ScheduleHolder& schedule) = 0;
  // Slot 8: 0 also for an unknown schedule.
  virtual result_t RemoveSchedule(const guid_t& receiverId, uint32 scheduleId) = 0;
  // Slot 9: a clone into the caller's holder; 0x8000004c when there is none.
  virtual result_t GetSchedule(const guid_t& receiverId, uint32 scheduleId, ScheduleHolder& schedule) = 0;
  // Slot 10: appends the receiver's schedules with their fire times.
  virtual result_t GetSchedules(const guid_t& receiverId, types::vector_t<ScheduleDescriptor>& schedules) = 0;
  // Slot 11.
  virtual result_t StartScheduling() = 0;
  // Slot 12: no timer entry remains and every queued delivery task has been
  // cancelled or has finished (a call from inside a delivery waits for none).
  virtual result_t StopScheduling() = 0;
  // Slot 13: delivers the due schedules; 0 at once when another thread pumps.
  virtual result_t PumpScheduleEvents() = 0;

 protected:
  ~IScheduler() = default;
};

struct ISchedulerConstruct : IObject {
  OMU_INTERFACE_ID(0xd70a98e2);

  // Slot 3: async 1 delivers as thread-pool tasks, 0 on the pumping thread.
  virtual result_t Construct(const uint8& async) = 0;

 protected:
  ~ISchedulerConstruct() = default;
};

struct ISchedulerSettings : IObject {
  OMU_INTERFACE_ID(0x128a5ada);

  // Slot 3.
  virtual result_t SetSettings(const SchedulerSettings& settings) = 0;
  // Slot 4.
  virtual result_t GetSettings(SchedulerSettings& settings) = 0;

 protected:
  ~ISchedulerSettings() = default;
};

// The delivery of one due row, called by the scheduler's pool tasks.
struct IProcessSchedule : IObject {
  OMU_INTERFACE_ID(0x9ba2e698);

  // Slot 3: task is the calling task (or null).
  virtual result_t ProcessSchedule(const FiredSchedule& record, IRunnable* task) = 0;

 protected:
  ~IProcessSchedule() = default;
};

struct IScheduleConditionsChecker : IObject {
  OMU_INTERFACE_ID(0xcdf64fdf);

  // Slot 3: 0 when t lies in a window (out = t), 1 when the next window opens
  // later (out = its start), 0x8000004a when none opens at or after t. Calendar
  // fields are taken in UTC.
  virtual result_t CheckConditions(const datetime_t& t, const ScheduleConditions& conditions,
                                   datetime_t& out) = 0;

 protected:
  ~IScheduleConditionsChecker() = default;
};

}  // namespace scheduler
}  // namespace omu
