// omu::scheduler::IScheduleReceiver: implemented by scheduler clients; called
// when one of the receiver's schedules falls due, with no scheduler lock held
// (except the pumping lock in synchronous mode).
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {
namespace scheduler {

struct IScheduleReceiver : IObject {
  OMU_INTERFACE_ID(0x34fb3221);

  // Slot 3. A negative result is traced; the delivery counts all the same.
  virtual result_t OnSchedule(uint32 scheduleId) = 0;

 protected:
  ~IScheduleReceiver() = default;
};

}  // namespace scheduler
}  // namespace omu
