// omu::services::Timer: the timer service (omu::ITimer, service name
// "OMU Timer"). One thread of its own waits for the earliest due entry and
// hands due callbacks to the thread pool service (omu::IThreadPool from the
// creating locator) with AddTaskUnique, so callbacks never run on the timer
// thread and a run still pending or running absorbs the next firing.
//
// Times are ticks of the high-resolution counter. Periodic entries are
// rescheduled from the firing time. Created by class id
// (Object<Timer, LocatorObjectFactory>) on a locator that offers an allocator,
// a tracer and the pool; construction fails with the codes of its exceptions.
// The last Release stops and joins the timer thread; runs already handed to
// the pool are neither cancelled nor waited for.
#pragma once

#include <map>
#include <set>
#include <utility>

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/sync/critical_section_guard.h"
#include "omu/threading/ithread_pool.h"
#include "omu/threading/itimer.h"
#include "omu/types/allocator_adapter.h"

namespace omu {
namespace services {

class Timer : public ITimer, public ObjectRootEx<StoreServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x002849bc;

  OMU_INTERFACE_MAP(ITimer)

  // Throws omu::SystemException when the locator offers no thread pool or the
  // event or the thread cannot be made.
  explicit Timer(IServiceLocator* locator);
  ~Timer() override;

  result_t StartOnce(IRunnable* callback, uint32 delayMs) override;
  result_t StartPeriodicFor(IRunnable* callback, uint32 periodMs, uint32 durationMs) override;
  result_t StartPeriodic(IRunnable* callback, uint32 periodMs) override;
  result_t Cancel(IRunnable* callback) override;
  result_t CancelAndWait(IRunnable* callback) override;

 private:
  static constexpr uint64 kNever = ~uint64(0);

  struct Entry {
    uint64 interval;
    // Dropped after a firing at which end is not later than the firing time.
    uint64 end;
    uint64 due;
  };
  using DueKey = std::pair<uint64, IRunnable*>;
  using EntryMap = std::map<IRunnable*, Entry, std::less<IRunnable*>,
                            Allocator<std::pair<IRunnable* const, Entry>>>;
  using DueSet = std::set<DueKey, std::less<DueKey>, Allocator<DueKey>>;

  enum class Repeat { kOnce, kFor, kForever };
  result_t AddTimer(IRunnable* callback, uint32 periodMs, uint32 durationMs, Repeat repeat);
  unsigned int ThreadMain();
  // REQUIRES: the lock held. Fires the due entries; the next wake-up time.
  uint64 FireDue(uint64* now);

  objptr_t<IThreadPool> m_pool;
  sync::CriticalSection m_lock;
  bool m_stop = false;
  EntryMap m_entries;
  DueSet m_due;
  uint64 m_nextWakeUp = kNever;
  HANDLE m_wakeEvent = nullptr;
  HANDLE m_thread = nullptr;
  unsigned m_threadId = 0;
};

}  // namespace services
}  // namespace omu
