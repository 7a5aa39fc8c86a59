/*
 * Connects the schedule table and the receiver registry with the timer, the thread pool and the
 * storage. The timer calls Run, which pumps: due rows are collected and delivered either in the
 * calling thread or through pool tasks that come back in ProcessSchedule. Reschedule then arms the
 * timer for the nearest time and saves changes now and then. m_processingLock admits one thread to
 * the pump, m_stateLock guards timer, settings and pending tasks, and m_stateLock is taken before
 * the table's lock, not after it.
 */
#include "omu/scheduler/scheduler_impl.h"

#include "omu/result_codes.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/object.h"
#include "omu/scheduler/next_fire_time.h"
#include "omu/threading/itimer.h"
#include "omu/trace/trace.h"
#include "schedule_persistence.h"
#include "schedule_text.h"
#include "scheduler_callback_task.h"

namespace omu {
namespace scheduler {

using sync::CriticalSectionGuard;

namespace {

constexpr uint64 kTicksPerMillisecond = 10000;
// 100 ms, the wait SetTimer uses for a time already due.
constexpr uint64 kMinimumTimerDelay = 100 * kTicksPerMillisecond;
constexpr uint64 kSaveInterval = 600000000;  // 60 s

std::string RecordIds(const FiredSchedule& record) {
  return detail::ReceiverIdText(record.receiverId) + "." + std::to_string(record.scheduleId);
}

}  // namespace

// For calls from clients: whatever is thrown becomes a result code, so no exception crosses the
// interface.
template <class Body>
result_t SchedulerImpl::Boundary(Body&& body) {
  try {
    return body();
  } catch (...) {
    return omu::detail::TranslateExceptionWithLocator(GetServiceLocator(), "");
  }
}

// For the timer, the pool tasks and the destructor. Only std::exception is caught and traced;
// anything else passes through.
template <class Body>
result_t SchedulerImpl::CallbackBoundary(Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    OMU_TRACE(m_tracer, 300) << "excp\tException in component method: " << e.what();
    return errUnexpected;
  }
}

SchedulerImpl::SchedulerImpl(IServiceLocator* locator)
    : ObjectRootEx(locator), m_tracer(FindTracer()), m_table(m_tracer.Get(), GetAllocator()), m_registry(m_tracer.Get()) {
  OMU_TRACE(m_tracer, 800) << "sched\tomu::scheduler::SchedulerImpl::SchedulerImpl";
}

SchedulerImpl::~SchedulerImpl() {
  OMU_TRACE(m_tracer, 800) << "sched\tomu::scheduler::SchedulerImpl::FinalRelease";
  // Only the first to raise the counter stops and saves here. After Shutdown or a failed load it
  // is already above 0, so the table is not written again.
  if (m_stopping.fetch_add(1) == 0) {
    CallbackBoundary([&] {
      StopAndSave();
      return sOk;
    });
  }
  // Entries remain only if the stop could not work through them, for example because no thread
  // pool was found; each still owns a reference.
  for (PendingTask& pending : m_pendingTasks) pending.task->Release();
}

result_t SchedulerImpl::CompleteConstruction() {
  const result_t loaded = Boundary([&] { return detail::LoadSchedules(GetServiceLocator(), m_table); });
  // A scheduler that could not load is released unused: it must not write
  // back a table that does not hold what is stored, nor touch the storage.
  if (Failed(loaded)) m_stopping.fetch_add(1);
  return loaded;
}

// Waits for a pump on another thread to finish. The stop comes before the save, so that cancelled
// deliveries are settled in the table when it is written. The result is that of the save alone.
result_t SchedulerImpl::StopAndSave() {
  CriticalSectionGuard guard(m_processingLock);
  StopSchedulingBody();
  return detail::SaveSchedules(GetServiceLocator(), m_table);
}

result_t SchedulerImpl::AttachReceiver(const guid_t& receiverId, IScheduleReceiver* receiver) {
  return Boundary([&] {
    if (!receiver) return errInvalidArgument;
    const result_t attached = m_registry.Attach(receiverId, receiver);
    if (Failed(attached)) return attached;
    // Done only after the receiver is registered; a row woken earlier could fall due, find no
    // receiver and be suspended again.
    m_table.ReEnable(receiverId);
    return Reschedule(true);
  });
}

result_t SchedulerImpl::DetachReceiver(const guid_t& receiverId) {
  return Boundary([&] {
    // The receiver's schedules stay in the table. When one falls due, MarkFailed suspends it until
    // a receiver with this id is attached.
    m_registry.Detach(receiverId);
    return Reschedule(true);
  });
}

result_t SchedulerImpl::GetReceivers(types::vector_t<guid_t>& ids) {
  return Boundary([&] { return m_registry.List(ids); });
}

result_t SchedulerImpl::GetReceiver(const guid_t& receiverId, IScheduleReceiver** receiver) {
  return Boundary([&] {
    if (!receiver) return errInvalidArgument;
    return m_registry.Get(receiverId, receiver);
  });
}

result_t SchedulerImpl::SetSchedule(const guid_t& receiverId, uint32 scheduleId, const ScheduleHolder& schedule) {
  return Boundary([&] {
    const result_t set = m_table.SetSchedule(receiverId, scheduleId, schedule);
    if (Failed(set)) return set;
    return Reschedule(true);
  });
}

result_t SchedulerImpl::RemoveSchedule(const guid_t& receiverId, uint32 scheduleId) {
  return Boundary([&] {
    m_table.RemoveSchedule(receiverId, scheduleId);
    return Reschedule(true);
  });
}

result_t SchedulerImpl::GetSchedule(const guid_t& receiverId, uint32 scheduleId, ScheduleHolder& schedule) {
  return Boundary([&] { return m_table.GetSchedule(receiverId, scheduleId, schedule); });
}

result_t SchedulerImpl::GetSchedules(const guid_t& receiverId, types::vector_t<ScheduleDescriptor>& schedules) {
  return Boundary([&] { return m_table.GetSchedules(receiverId, schedules); });
}

result_t SchedulerImpl::StartScheduling() {
  return Boundary([&] {
    OMU_TRACE(m_tracer, 700) << "sched\tomu::scheduler::SchedulerImpl::StartScheduling";
    {
      CriticalSectionGuard guard(m_stateLock);
      m_schedulingEnabled = true;
    }
    // The nearest time may be unchanged since the last call; Reschedule still sets the timer
    // because it is not armed.
    return Reschedule(false);
  });
}

result_t SchedulerImpl::StopScheduling() {
  return Boundary([&] { return StopSchedulingBody(); });
}

// Stops in three steps: forbid new timers, cancel the timer, then cancel or wait for each pending
// delivery. m_stateLock is released before each wait, because a running callback needs it to
// finish.
result_t SchedulerImpl::StopSchedulingBody() {
  OMU_TRACE(m_tracer, 700) << "sched\tomu::scheduler::SchedulerImpl::StopScheduling";
  objptr_t<IRunnable> task;
  uint32 taskIndex = 0;
  {
    CriticalSectionGuard guard(m_stateLock);
    // Cleared before anything is cancelled, so that a callback still running cannot arm the timer
    // again through Reschedule.
    m_schedulingEnabled = false;
    if (!m_pendingTasks.empty()) {
      task = objptr_t<IRunnable>(m_pendingTasks.front().task);
      taskIndex = m_pendingTasks.front().index;
    }
  }
  bool armed = false;
  {
    CriticalSectionGuard guard(m_stateLock);
    armed = m_timerArmed;
    m_timerArmed = false;
  }
  IRunnable* callback = static_cast<IRunnable*>(this);
  const bool inTimerRun = detail::InTimerRunOf() == this;
  // Outside the timer's run the timer is also waited for when it is no longer
  // armed: a run in progress may have disarmed it (a receiver that stopped
  // scheduling from its delivery), and it still holds this object.
  if (armed || !inTimerRun) {
    objptr_t<ITimer> timer;
    if (Succeeded(GetServiceLocator()->GetInterface(OMU_UUID_OF(ITimer), 0, timer.RefVoid())) && timer.Get()) {
      // The timer's own callback cannot wait for itself.
      if (inTimerRun)
        timer->Cancel(callback);
      else
        timer->CancelAndWait(callback);
    }
  }
  if (!task.Get()) return sOk;
  objptr_t<IThreadPool> pool;
  const result_t found = GetServiceLocator()->GetInterface(OMU_UUID_OF(IThreadPool), 0, pool.RefVoid());
  if (Failed(found) || !pool.Get()) return Failed(found) ? found : errNoInterface;
  // From inside one of our delivery tasks no running task is waited for: it
  // may be the caller itself, or be waiting for the caller.
  const bool insideDelivery = detail::DeliveringFor() == static_cast<IProcessSchedule*>(this);
  while (task.Get()) {
    // Success means the task will not run, so its row must be given back. A task that is already
    // running settles its row itself.
    const bool cancelled = pool->CancelTask(task.Get()) == sOk;
    if (!insideDelivery) pool->WaitTask(task.Get());
    CriticalSectionGuard guard(m_stateLock);
    // Finds nothing if the task has finished and removed its own entry. The local reference keeps
    // the task valid either way.
    RemovePending(task.Get());
    // A cancelled task never delivered its row: it falls due again at the next start.
    if (cancelled) m_table.MarkUndelivered(taskIndex);
    task.Reset();
    if (!m_pendingTasks.empty()) {
      task = objptr_t<IRunnable>(m_pendingTasks.front().task);
      taskIndex = m_pendingTasks.front().index;
    }
  }
  return sOk;
}

// The caller holds m_stateLock. The entry is erased before its reference is released, so the list
// never shows a task that may be gone.
void SchedulerImpl::RemovePending(IRunnable* task) {
  for (PendingTask* it = m_pendingTasks.begin(); it != m_pendingTasks.end(); ++it) {
    if (it->task != task) continue;
    IRunnable* held = it->task;
    m_pendingTasks.erase(it);
    held->Release();
    return;
  }
}

result_t SchedulerImpl::PumpScheduleEvents() {
  return Boundary([&] { return PumpBody(); });
}

result_t SchedulerImpl::PumpBody() {
  OMU_TRACE(m_tracer, 700) << "sched\tomu::scheduler::SchedulerImpl::PumpScheduleEventstry to enter";
  // Must not block: StopAndSave holds this lock while it waits for the timer's run, which would be
  // waiting here. The thread that is pumping already serves the due rows.
  if (!m_processingLock.TryEnter()) return sOk;
  struct Leave {
    sync::CriticalSection& lock;
    ~Leave() { lock.Leave(); }
  } leave{m_processingLock};
  OMU_TRACE(m_tracer, 700) << "sched\tomu::scheduler::SchedulerImpl::PumpScheduleEvents";
  bool async = false;
  {
    CriticalSectionGuard guard(m_stateLock);
    async = m_async;
  }
  // Tested before rows are collected, so that a stopping scheduler marks none as in flight.
  if (m_stopping.load() != 0) return sOk;
  types::vector_t<FiredSchedule> fired;
  result_t result = m_table.CollectFired(CurrentTime(), fired);
  if (Succeeded(result)) {
    if (async) {
      result = ProcessFiredAsync(fired);
    } else {
      {
        CriticalSectionGuard guard(m_stateLock);
        // Collected rows no longer count in the table's nearest time. Taking it over here lets a
        // later Reschedule notice the times that the deliveries bring back.
        m_nearestFireTime = m_table.GetNearestFireTime();
      }
      uint32 i = 0;
      for (; i < fired.size() && m_stopping.load() == 0; ++i) {
        // Checked again at the current time, since earlier receivers in this batch may have run
        // past the window's end. Such a row counts as failed and gets a new time.
        if (m_table.CheckWindow(CurrentTime(), fired[i].index) != sOk)
          m_table.MarkFailed(fired[i].index, m_registry);
        else
          DeliverSchedule(fired[i]);
      }
      // Rows left by a stop were never handed over.
      for (; i < fired.size(); ++i) m_table.MarkUndelivered(fired[i].index);
    }
  }
  // Its result is dropped; the caller learns how the pump itself went.
  Reschedule(true);
  return result;
}

result_t SchedulerImpl::ProcessFiredAsync(types::vector_t<FiredSchedule>& fired) {
  objptr_t<IThreadPool> pool;
  const result_t found = GetServiceLocator()->GetInterface(OMU_UUID_OF(IThreadPool), 0, pool.RefVoid());
  if (Failed(found) || !pool.Get()) {
    const result_t code = Failed(found) ? found : errNoInterface;
    OMU_TRACE(m_tracer, 300) << "sched\tCannot get IThreadPool interface. code=0x" << detail::CodeText(code);
    for (const FiredSchedule& record : fired) m_table.MarkUndelivered(record.index);
    return code;
  }
  // Held for the whole queueing: a task that finishes at once needs this lock to remove its entry,
  // and so cannot look for it before it has been added.
  CriticalSectionGuard guard(m_stateLock);
  m_nearestFireTime = m_table.GetNearestFireTime();
  uint32 i = 0;
  for (; i < fired.size() && m_stopping.load() == 0; ++i)
    if (Failed(QueueCallbackTask(pool.Get(), fired[i]))) m_table.MarkFailed(fired[i].index, m_registry);
  for (; i < fired.size(); ++i) m_table.MarkUndelivered(fired[i].index);
  // Read again because failed or returned rows may have brought an earlier time.
  m_nearestFireTime = m_table.GetNearestFireTime();
  return sOk;
}

result_t SchedulerImpl::QueueCallbackTask(IThreadPool* pool, const FiredSchedule& record) {
  SchedulerCallbackTask* created = nullptr;
  const result_t made =
      Object<SchedulerCallbackTask, LocatorObjectFactory>::CreateInstance(GetServiceLocator(), &created);
  if (Failed(made)) {
    OMU_TRACE(m_tracer, 300) << "sched\tCannot create SchedulerCallbackTask instance. code=0x" << detail::CodeText(made);
    return made;
  }
  objptr_t<IRunnable> task;
  task.Attach(static_cast<IRunnable*>(created));
  created->Init(static_cast<IProcessSchedule*>(this), record);
  // Room is made before the pool gets the task, so that push_back cannot fail for lack of memory
  // once the delivery may already be running.
  m_pendingTasks.reserve(m_pendingTasks.size() + 1);
  const result_t added = pool->AddTask(task.Get(), 0);
  if (Failed(added)) {
    OMU_TRACE(m_tracer, 300) << "sched\tCannot add task to the thread pool. code=0x" << detail::CodeText(added);
    return added;
  }
  // This reference belongs to the pending list; RemovePending or the destructor gives it back.
  task->AddRef();
  m_pendingTasks.push_back(PendingTask{task.Get(), record.index});
  return sOk;
}

void SchedulerImpl::DeliverSchedule(const FiredSchedule& record) {
  objptr_t<IScheduleReceiver> receiver;
  if (Failed(m_registry.Get(record.receiverId, receiver.Ref())) || !receiver.Get()) {
    m_table.MarkFailed(record.index, m_registry);
    return;
  }
  // Settled before the receiver runs, so a receiver that changes or removes its own schedule is
  // not overruled afterwards. An error from the receiver is only traced; the run still counts as
  // delivered.
  m_table.MarkDone(record.index, CurrentTime());
  const result_t delivered = receiver->OnSchedule(record.scheduleId);
  if (Failed(delivered)) {
    OMU_TRACE(m_tracer, 700) << "sched\tschedule " << RecordIds(record) << " processing returns error 0x"
                             << detail::CodeText(delivered);
  }
}

// Compares the table's nearest time with the cached one. With scheduling enabled, a difference or
// an unarmed timer sets the timer. With it disabled, a new nearest time that is already due is
// pumped at once if pump allows it; nothing wakes the scheduler for later times, so the host has
// to call PumpScheduleEvents.
result_t SchedulerImpl::Reschedule(bool pump) {
  bool due = false;
  bool setTimer = false;
  result_t timerResult = sOk;
  {
    CriticalSectionGuard guard(m_stateLock);
    const datetime_t nearest = m_table.GetNearestFireTime();
    if (nearest != m_nearestFireTime) {
      m_nearestFireTime = nearest;
      if (m_schedulingEnabled) {
        setTimer = true;
        timerResult = SetTimer();
      } else {
        due = nearest.IsSet() && nearest.GetValue() <= CurrentTime().GetValue();
      }
    } else if (m_schedulingEnabled && !m_timerArmed) {
      setTimer = true;
      timerResult = SetTimer();
    }
  }
  result_t result = setTimer ? timerResult : sOk;
  if (due && pump) result = static_cast<IScheduler*>(this)->PumpScheduleEvents();
  SaveThrottled();
  return result;
}

// The caller holds m_stateLock. At most one wake is outstanding, so an armed timer is cancelled
// before a new one starts.
result_t SchedulerImpl::SetTimer() {
  objptr_t<ITimer> timer;
  result_t found = GetServiceLocator()->GetInterface(OMU_UUID_OF(ITimer), 0, timer.RefVoid());
  if (Succeeded(found) && !timer.Get()) found = errNoInterface;
  if (Failed(found)) {
    OMU_TRACE(m_tracer, 300) << "sched\tCannot get ITimer interface. code=0x" << detail::CodeText(found);
    return found;
  }
  IRunnable* callback = static_cast<IRunnable*>(this);
  if (m_timerArmed) {
    m_timerArmed = false;
    timer->Cancel(callback);
  }
  if (!m_nearestFireTime.IsSet()) {
    OMU_TRACE(m_tracer, 700) << "sched\tNo next fire time - timer is not set";
    return sOk;
  }
  // A time already due waits the minimum, so that rows falling due again and
  // again cannot keep the timer busy. A time ahead is waited for exactly,
  // rounded up to whole milliseconds: the timer must not wake before it, since
  // a wake that finds nothing due would cost another timer round.
  const uint64 now = CurrentTime().GetValue();
  const uint64 fireTime = m_nearestFireTime.GetValue();
  const uint64 delay = fireTime > now ? fireTime - now : kMinimumTimerDelay;
  // A time 12345678 ticks ahead gives 1234 whole milliseconds and a remainder, so 1235. The start
  // call caps the wait at 0xFFFFFFFF ms, about 49.7 days; waking then finds nothing due, and Run
  // sets the timer for the rest.
  const uint64 milliseconds = delay / kTicksPerMillisecond + (delay % kTicksPerMillisecond != 0 ? 1 : 0);
  const result_t started =
      timer->StartOnce(callback, static_cast<uint32>(milliseconds > 0xFFFFFFFFu ? 0xFFFFFFFFu : milliseconds));
  if (Failed(started)) {
    OMU_TRACE(m_tracer, 300) << "sched\tCannot set timer. code=0x" << detail::CodeText(started);
  } else {
    m_timerArmed = true;
  }
  return started;
}

void SchedulerImpl::SaveThrottled() {
  bool changed = false;
  {
    // Released before m_stateLock is taken. Other paths hold m_stateLock while they call the
    // table, and nesting the two the other way round could deadlock.
    CriticalSectionGuard guard(m_table.Lock());
    changed = m_table.IsChanged();
  }
  if (!changed) return;
  bool dueNow = false;
  {
    CriticalSectionGuard guard(m_stateLock);
    const uint64 now = CurrentTime().GetValue();
    if (!m_nextSaveTime.IsSet() || m_nextSaveTime.GetValue() <= now) {
      // Moved on before saving, so a second thread does not save at the same time and a failing
      // storage is not tried again within the minute. Changes made in between stay marked for a
      // later call or the final save.
      m_nextSaveTime = datetime_t::FromValue(now + kSaveInterval);
      dueNow = true;
    }
  }
  if (dueNow) detail::SaveSchedules(GetServiceLocator(), m_table);
}

result_t SchedulerImpl::Construct(const uint8& async) {
  return Boundary([&] {
    OMU_TRACE(m_tracer, 700) << "sched\tomu::scheduler::SchedulerImpl::Construct: async=" << (async ? 1 : 0);
    CriticalSectionGuard guard(m_stateLock);
    m_async = async != 0;
    // A timer that could not be set does not fail the call; the next Reschedule tries again while
    // none is armed.
    Reschedule(true);
    return sOk;
  });
}

result_t SchedulerImpl::SetSettings(const SchedulerSettings& settings) {
  return Boundary([&] {
    OMU_TRACE(m_tracer, 700) << "sched\tomu::scheduler::SchedulerImpl::SetSettings: async="
                             << (settings.asyncConcurrentSchedulesProcessing ? 1 : 0);
    CriticalSectionGuard guard(m_stateLock);
    // Takes effect at the next pump, since a pump reads the mode once at its start.
    m_async = settings.asyncConcurrentSchedulesProcessing;
    return sOk;
  });
}

result_t SchedulerImpl::GetSettings(SchedulerSettings& settings) {
  return Boundary([&] {
    CriticalSectionGuard guard(m_stateLock);
    settings.asyncConcurrentSchedulesProcessing = m_async;
    return sOk;
  });
}

result_t SchedulerImpl::Run(void*) {
  return CallbackBoundary([&] {
    OMU_TRACE(m_tracer, 800) << "sched\tomu::scheduler::SchedulerImpl::Run";
    // Lets a stop requested by a receiver in this run cancel the timer without waiting for itself.
    detail::TimerRunMark mark(this);
    objptr_t<ITimer> timer;
    if (Succeeded(GetServiceLocator()->GetInterface(OMU_UUID_OF(ITimer), 0, timer.RefVoid())) && timer.Get())
      timer->Cancel(static_cast<IRunnable*>(this));
    {
      CriticalSectionGuard guard(m_stateLock);
      // Cleared before the pump, so that Reschedule sees no armed timer and sets the next one.
      m_timerArmed = false;
    }
    static_cast<IScheduler*>(this)->PumpScheduleEvents();
    // Needed even after the pump's own call, because a pump that found the lock taken or the
    // scheduler stopping returns without rescheduling.
    return Reschedule(false);
  });
}

result_t SchedulerImpl::ProcessSchedule(const FiredSchedule& record, IRunnable* task) {
  return CallbackBoundary([&] {
    OMU_TRACE(m_tracer, 800) << "sched\tomu::scheduler::SchedulerImpl::ProcessSchedule: schedule "
                             << RecordIds(record);
    DeliverSchedule(record);
    if (task) {
      // The entry stays until the delivery is over, so that a stop in the meantime finds the task
      // and can wait for it.
      CriticalSectionGuard guard(m_stateLock);
      RemovePending(task);
    }
    // Never pumps from a pool thread; other rows are left to the timer or the host.
    return Reschedule(false);
  });
}

// Reads the conditions in UTC, as no schedule is given that could ask for local time. sFalse means
// that out holds the start of a later window; without a match out is not written.
result_t SchedulerImpl::CheckConditions(const datetime_t& t, const ScheduleConditions& conditions, datetime_t& out) {
  return Boundary([&] {
    uint64 found = 0;
    const result_t result = detail::CheckConditions(t.GetValue(), conditions, false, found);
    if (result == sOk || result == sFalse) out = datetime_t::FromValue(found);
    return result;
  });
}

result_t SchedulerImpl::Shutdown() {
  return Boundary([&] {
    OMU_TRACE(m_tracer, 800) << "sched\tomu::scheduler::SchedulerImpl::Shutdown";
    // Raised before StopAndSave asks for m_processingLock: a pump on another thread holds that
    // lock and leaves its delivery loop only when it sees the counter.
    m_stopping.fetch_add(1);
    // A save that failed is reported; the stored schedules stay as they were.
    const result_t saved = StopAndSave();
    return Failed(saved) ? saved : sOk;
  });
}

}  // namespace scheduler
}  // namespace omu
