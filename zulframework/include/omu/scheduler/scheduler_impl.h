// omu::scheduler::SchedulerImpl: the framework's task scheduler service
// (Object<SchedulerImpl, LocatorObjectFactory>; CompleteConstruction loads the
// schedules, so a failed load fails the creation).
//
// It has no thread of its own: it runs on its clients' threads, on a pool
// thread for the timer callback (Run) and, in asynchronous mode, on pool
// threads for its delivery tasks. From the locator it takes an allocator, a
// tracer, the IPersistentStorage and the storage serializer (at each load and
// save), and the ITimer and IThreadPool when it uses them.
//
// Lock order: processing lock -> state lock -> table lock; the registry lock
// alone or inside the table lock. Receivers are called with no lock held but
// the processing lock in synchronous mode.
#pragma once

#include <atomic>

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/scheduler/ischeduler.h"
#include "omu/scheduler/receiver_registry.h"
#include "omu/scheduler/schedule_table.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/threading/ishutdown.h"
#include "omu/threading/ithread_pool.h"

namespace omu {
namespace scheduler {

class SchedulerImpl : public IScheduler,
                      public ISchedulerConstruct,
                      public ISchedulerSettings,
                      public IRunnable,
                      public IProcessSchedule,
                      public IScheduleConditionsChecker,
                      public IShutdown,
                      public ObjectRootEx<CacheServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0xa762e747;

  OMU_INTERFACE_MAP(IScheduler, ISchedulerConstruct, ISchedulerSettings, IRunnable, IProcessSchedule,
                    IScheduleConditionsChecker, IShutdown)

  // Throws when the locator offers no allocator.
  explicit SchedulerImpl(IServiceLocator* locator);
  // The final release: stops and saves unless Shutdown did.
  ~SchedulerImpl() override;

  // Loads the schedules; run by the creators before the object is handed out.
  result_t CompleteConstruction();

  // IScheduler.
  result_t AttachReceiver(const guid_t& receiverId, IScheduleReceiver* receiver) override;
  result_t DetachReceiver(const guid_t& receiverId) override;
  result_t GetReceivers(types::vector_t<guid_t>& ids) override;
  result_t GetReceiver(const guid_t& receiverId, IScheduleReceiver** receiver) override;
  result_t SetSchedule(const guid_t& receiverId, uint32 scheduleId, const ScheduleHolder& schedule) override;
  result_t RemoveSchedule(const guid_t& receiverId, uint32 scheduleId) override;
  result_t GetSchedule(const guid_t& receiverId, uint32 scheduleId, ScheduleHolder& schedule) override;
  result_t GetSchedules(const guid_t& receiverId, types::vector_t<ScheduleDescriptor>& schedules) override;
  result_t StartScheduling() override;
  result_t StopScheduling() override;
  result_t PumpScheduleEvents() override;

  // ISchedulerConstruct.
  result_t Construct(const uint8& async) override;
  // ISchedulerSettings.
  result_t SetSettings(const SchedulerSettings& settings) override;
  result_t GetSettings(SchedulerSettings& settings) override;
  // IRunnable: the timer callback.
  result_t Run(void* threadContext) override;
  // IProcessSchedule.
  result_t ProcessSchedule(const FiredSchedule& record, IRunnable* task) override;
  // IScheduleConditionsChecker.
  result_t CheckConditions(const datetime_t& t, const ScheduleConditions& conditions, datetime_t& out) override;
  // IShutdown: stops scheduling and saves; the failure code of a save that
  // failed, else 0.
  result_t Shutdown() override;

 private:
  struct PendingTask {
    IRunnable* task;  // one reference
    uint32 index;     // the row it delivers
  };

  template <class Body>
  result_t Boundary(Body&& body);
  template <class Body>
  result_t CallbackBoundary(Body&& body);

  result_t StopSchedulingBody();
  result_t PumpBody();
  result_t Reschedule(bool pump);
  result_t SetTimer();
  void DeliverSchedule(const FiredSchedule& record);
  result_t ProcessFiredAsync(types::vector_t<FiredSchedule>& fired);
  result_t QueueCallbackTask(IThreadPool* pool, const FiredSchedule& record);
  void SaveThrottled();
  result_t StopAndSave();
  void RemovePending(IRunnable* task);

  objptr_t<ITracer> m_tracer;
  std::atomic<int> m_stopping{0};
  sync::CriticalSection m_stateLock;
  bool m_schedulingEnabled = false;
  bool m_timerArmed = false;
  bool m_async = false;
  datetime_t m_nearestFireTime;
  datetime_t m_nextSaveTime;
  types::vector_t<PendingTask> m_pendingTasks;
  sync::CriticalSection m_processingLock;
  ScheduleTable m_table;
  ReceiverRegistry m_registry;
};

}  // namespace scheduler
}  // namespace omu
