// omu::scheduler::SchedulerCallbackTask: one delivery queued on the thread
// pool; its Run hands the record to its parent's ProcessSchedule. Holds one
// reference to its parent. While it runs, the thread is marked as delivering
// for that parent, so that the parent does not wait for its own running task.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/scheduler/ischeduler.h"

namespace omu {
namespace scheduler {

class SchedulerCallbackTask : public IRunnable, public ObjectRootEx<DirectServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IRunnable)

  explicit SchedulerCallbackTask(IServiceLocator* locator) : ObjectRootEx(locator) {}

  void Init(IProcessSchedule* parent, const FiredSchedule& record) {
    m_parent = objptr_t<IProcessSchedule>(parent);
    m_record = record;
  }

  result_t Run(void* threadContext) override;

 private:
  objptr_t<IProcessSchedule> m_parent;
  FiredSchedule m_record;
};

namespace detail {

// The parent for which the calling thread runs a delivery task, or null.
IProcessSchedule* DeliveringFor() noexcept;
// The scheduler whose timer callback the calling thread runs, or null.
const void* InTimerRunOf() noexcept;

// Marks the calling thread as running the timer callback of scheduler.
class TimerRunMark {
 public:
  explicit TimerRunMark(const void* scheduler) noexcept;
  ~TimerRunMark();
  TimerRunMark(const TimerRunMark&) = delete;
  TimerRunMark& operator=(const TimerRunMark&) = delete;

 private:
  const void* m_previous;
};

}  // namespace detail
}  // namespace scheduler
}  // namespace omu
