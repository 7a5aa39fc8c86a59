/*
 * Runs one queued delivery on a pool thread and records, per thread, which scheduler's work is in
 * progress. Run sets the delivery mark around the parent's ProcessSchedule, and TimerRunMark does
 * the same for a timer callback. A stop request reads these marks to avoid waiting for its own
 * thread.
 */
#include "scheduler_callback_task.h"

#include "omu/result_codes.h"
#include "omu/trace/trace.h"

namespace omu {
namespace scheduler {
namespace detail {
namespace {

thread_local IProcessSchedule* tDeliveringFor = nullptr;
thread_local const void* tInTimerRunOf = nullptr;

// Puts back the previous mark instead of null, so a delivery nested in another on the same thread
// leaves the outer mark intact, also when an exception passes.
class DeliveryMark {
 public:
  explicit DeliveryMark(IProcessSchedule* parent) noexcept : m_previous(tDeliveringFor) { tDeliveringFor = parent; }
  ~DeliveryMark() { tDeliveringFor = m_previous; }
  DeliveryMark(const DeliveryMark&) = delete;
  DeliveryMark& operator=(const DeliveryMark&) = delete;

 private:
  IProcessSchedule* m_previous;
};

}  // namespace

IProcessSchedule* DeliveringFor() noexcept { return tDeliveringFor; }
const void* InTimerRunOf() noexcept { return tInTimerRunOf; }

TimerRunMark::TimerRunMark(const void* scheduler) noexcept : m_previous(tInTimerRunOf) {
  tInTimerRunOf = scheduler;
}
TimerRunMark::~TimerRunMark() { tInTimerRunOf = m_previous; }

}  // namespace detail

result_t SchedulerCallbackTask::Run(void*) {
  if (!m_parent.Get()) {
    OMU_TRACE(FindTracer(), 300) << "sched\tImpossible: parent is not set in scheduler task - skip";
    return sOk;
  }
  detail::DeliveryMark mark(m_parent.Get());
  try {
    return m_parent->ProcessSchedule(m_record, this);
  } catch (const std::exception& e) {
    OMU_TRACE(FindTracer(), 300) << "excp\tException in component method: " << e.what();
    return errUnexpected;
  }
}

}  // namespace scheduler
}  // namespace omu
