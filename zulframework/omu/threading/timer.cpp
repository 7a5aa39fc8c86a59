/*
 * Submits callbacks to a thread pool at set times, driven by one thread of its own. m_entries maps
 * each callback to its interval, end and due time, and m_due orders the same callbacks by due
 * time; both are changed together under m_lock. ThreadMain submits what is due and sleeps on
 * m_wakeEvent until the next due time; an earlier timer, a cancel or the destructor sets that
 * event. The callback pointer is the key, so starting a listed callback again replaces its timing.
 * Each entry holds one reference to its callback.
 */
#include "omu/threading/timer.h"

#include <new>
#include <vector>

#include "omu/result_codes.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/result.h"
#include "omu/threading/detail/thread_procedure.h"
#include "omu/threading/thread_runnable.h"
#include "omu/trace/trace.h"
#include "win32/clock.h"
#include "win32/event.h"
#include "win32/handle.h"
#include "win32/last_error.h"

namespace omu {
namespace services {
namespace {

uint64 ReadFrequency() {
  LARGE_INTEGER frequency;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart < 0) return 0;
  return static_cast<uint64>(frequency.QuadPart);
}

// Read once at load.
const uint64 kFrequency = ReadFrequency();

uint64 ReadCounter() {
  LARGE_INTEGER counter;
  if (!QueryPerformanceCounter(&counter) || counter.QuadPart < 0) return 0;
  return static_cast<uint64>(counter.QuadPart);
}

uint64 Ticks(uint64 milliseconds) { return kFrequency * milliseconds / 1000; }

// now + milliseconds (which may be negative), kept within the counter's range.
uint64 Offset(uint64 now, int64 milliseconds) {
  // Negative values come from AddTimer when the duration is shorter than the period; the
  // subtraction stops at 0 instead of wrapping round.
  if (milliseconds >= 0) return now + Ticks(static_cast<uint64>(milliseconds));
  const uint64 back = Ticks(static_cast<uint64>(-milliseconds));
  return back > now ? 0 : now - back;
}

// Milliseconds until next, rounded up so that the wait never ends before next
// (a wait cut short would find nothing due and wait again at once, spinning
// through the last millisecond), and clamped to a finite wait.
DWORD WaitMilliseconds(uint64 next, uint64 now) {
  if (next <= now || kFrequency == 0) return 0;
  const uint64 ticks = next - now;
  const uint64 seconds = ticks / kFrequency;
  // From 4294967 seconds on, the product below could pass the 32-bit range. The cap is one less
  // than INFINITE, so a long wait still ends by itself.
  if (seconds >= 4294967) return 0xFFFFFFFEu;
  // Whole seconds are split off first to keep the multiplication by 1000 small. At 10,000,000
  // ticks a second, 15,000 ticks are 1.5 ms and become 2.
  const uint64 ms = seconds * 1000 + ((ticks % kFrequency) * 1000 + kFrequency - 1) / kFrequency;
  return ms < 0xFFFFFFFEu ? static_cast<DWORD>(ms) : 0xFFFFFFFEu;
}

}  // namespace

Timer::Timer(IServiceLocator* locator)
    : ObjectRootEx(locator),
      m_entries(EntryMap::key_compare(), EntryMap::allocator_type(GetAllocator())),
      m_due(DueSet::key_compare(), DueSet::allocator_type(GetAllocator())) {
  IThreadPool* pool = nullptr;
  const result_t found = locator->GetInterface(OMU_UUID_OF(IThreadPool), OMU_SERVICEKEY_ANY,
                                               reinterpret_cast<void**>(&pool));
  if (Failed(found) || !pool) {
    throw SystemException("timer", 38, Failed(found) ? found : errNoInterface,
                          u"Can't locate thread pool service");
  }
  m_pool.Attach(pool);
  m_wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_wakeEvent) throw SystemException("timer", 42, ResultFromLastError(), u"Can't create timer event");
  auto* body = new detail::ThreadRunnableMemFn<Timer>(*this, &Timer::ThreadMain);
  // Started last, since the new thread uses the lock, the event and both containers at once.
  m_thread = StartThreadRunnable(body, &m_threadId);
  if (!m_thread) {
    // Read before the cleanup below, which could change the thread's last error. The destructor
    // does not run after a throw from here, so the body and the event are freed by hand.
    const result_t code = ResultFromLastError();
    delete body;
    CloseHandle(m_wakeEvent);
    m_wakeEvent = nullptr;
    throw SystemException("timer", 46, Failed(code) ? code : errUnexpected,
                          u"Can't create timer thread");
  }
}

Timer::~Timer() {
  // References are collected under the lock but released outside it, so a callback's destructor
  // does not run with m_lock held. The event is closed only after the thread that waits on it has
  // ended.
  std::vector<IRunnable*> callbacks;
  {
    sync::CriticalSectionGuard guard(m_lock);
    m_stop = true;
    SetEvent(m_wakeEvent);
    m_due.clear();
    for (auto& entry : m_entries) callbacks.push_back(entry.first);
    m_entries.clear();
  }
  for (IRunnable* callback : callbacks) callback->Release();
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  CloseHandle(m_wakeEvent);
}

result_t Timer::StartOnce(IRunnable* callback, uint32 delayMs) {
  return AddTimer(callback, delayMs, 0, Repeat::kOnce);
}

result_t Timer::StartPeriodicFor(IRunnable* callback, uint32 periodMs, uint32 durationMs) {
  // A duration of 0 gives a single firing after one period.
  return AddTimer(callback, periodMs, durationMs, durationMs == 0 ? Repeat::kOnce : Repeat::kFor);
}

result_t Timer::StartPeriodic(IRunnable* callback, uint32 periodMs) {
  return AddTimer(callback, periodMs, 0, Repeat::kForever);
}

result_t Timer::AddTimer(IRunnable* callback, uint32 periodMs, uint32 durationMs, Repeat repeat) {
  if (!callback) return errInvalidArgument;
  const uint64 interval = Ticks(periodMs);
  // A repeating entry without a period would fire again at once, forever.
  if (repeat != Repeat::kOnce && interval == 0) return errInvalidArgument;
  try {
    const uint64 now = ReadCounter();
    const uint64 due = now + interval;
    uint64 end = now;
    if (repeat == Repeat::kForever) {
      end = kNever;
    } else if (repeat == Repeat::kFor) {
      // The end is set so that the last firing falls within the duration. With a period of 100 and
      // a duration of 1000 it lies 901 ms from now: a firing at 900 schedules one more, and the
      // one at 1000 is the last. A duration below the period still gives one firing.
      end = Offset(now, int64(durationMs) - int64(periodMs) + 1);
    }
    sync::CriticalSectionGuard guard(m_lock);
    auto found = m_entries.find(callback);
    if (found != m_entries.end()) {
      // The old due time is part of the key in m_due, so it must be erased before the entry is
      // overwritten. The reference held by the entry carries over.
      m_due.erase(DueKey(found->second.due, callback));
      found->second = Entry{interval, end, due};
    } else {
      m_entries.emplace(callback, Entry{interval, end, due});
      callback->AddRef();
    }
    try {
      m_due.emplace(due, callback);
    } catch (...) {
      // An entry without its m_due key would never fire, so both go, together with the entry's
      // reference.
      m_entries.erase(callback);
      callback->Release();
      throw;
    }
    // The thread needs waking only if it would sleep past this due time. The event stays set until
    // a wait consumes it, so a signal sent just before the thread starts waiting is not lost.
    if ((m_nextWakeUp == kNever || due < m_nextWakeUp) && !SetEvent(m_wakeEvent)) {
      return ResultFromLastError();
    }
    return sOk;
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  } catch (...) {
    return errUnspecified;
  }
}

// Returns sFalse when the callback is not listed. A firing already handed to the pool is not
// affected.
result_t Timer::Cancel(IRunnable* callback) {
  if (!callback) return errInvalidArgument;
  IRunnable* removed = nullptr;
  result_t result = sFalse;
  {
    sync::CriticalSectionGuard guard(m_lock);
    auto found = m_entries.find(callback);
    if (found != m_entries.end()) {
      m_due.erase(DueKey(found->second.due, callback));
      m_entries.erase(found);
      removed = callback;
      result = SetEvent(m_wakeEvent) ? sOk : ResultFromLastError();
    }
  }
  if (removed) removed->Release();
  return result;
}

result_t Timer::CancelAndWait(IRunnable* callback) {
  if (!callback) return errInvalidArgument;
  if (threadpool::IsCallingFromTask(callback)) {
    OMU_TRACE(GetTracer(), 300) << "Timer::CancelAndWait called from the callback it waits for";
    return errInvalidState;
  }
  // The timer entry goes first. FireDue submits under m_lock, so after this the timer adds no
  // further run unless the callback is started again, and the pool can then be asked to drop or
  // finish the last one.
  const result_t cancelled = Cancel(callback);
  if (Failed(cancelled)) return cancelled;
  const result_t pooled = m_pool->CancelTask(callback);
  if (pooled != sFalse) return pooled;
  m_pool->WaitTask(callback);
  return sFalse;
}

// Runs with m_lock held. Returns the next due time, or kNever if nothing is listed, and leaves in
// *now the clock reading that result was compared with.
uint64 Timer::FireDue(uint64* now) {
  while (!m_stop) {
    *now = ReadCounter();
    if (m_due.empty()) return kNever;
    const DueKey first = *m_due.begin();
    if (first.first > *now) return first.first;
    m_due.erase(m_due.begin());
    IRunnable* callback = first.second;
    // A run still pending or running absorbs this firing.
    m_pool->AddTaskUnique(callback, 0);
    // Present for each key in m_due, since the two containers change together under the lock.
    auto entry = m_entries.find(callback);
    if (entry->second.end == kNever || entry->second.end > *now) {
      // Counted from the present reading, not from the old due time, so missed periods are not
      // made up: with an interval of 100, a firing due at 100 but handled at 130 is followed by
      // one at 230.
      entry->second.due = *now + entry->second.interval;
      m_due.emplace(entry->second.due, callback);
    } else {
      m_entries.erase(entry);
      callback->Release();
    }
  }
  return kNever;
}

unsigned int Timer::ThreadMain() {
  try {
    m_lock.Enter();
    while (!m_stop) {
      uint64 now = 0;
      const uint64 next = FireDue(&now);
      if (m_stop) break;
      // Published before the lock is released, so AddTimer compares against the time this thread
      // is really going to sleep until.
      m_nextWakeUp = next;
      m_lock.Leave();
      const DWORD waited =
          WaitForSingleObject(m_wakeEvent, next == kNever ? INFINITE : WaitMilliseconds(next, now));
      const bool broken =
          waited == WAIT_ABANDONED ||
          (waited == WAIT_FAILED && Failed(ResultFromWin32Error(GetLastError())));
      m_lock.Enter();
      if (broken) break;
    }
    m_lock.Leave();
  } catch (const std::exception&) {
    // The lock is held here because FireDue, which can throw while adding to m_due, runs inside
    // it.
    m_lock.Leave();
  }
  return 0;
}

}  // namespace services
}  // namespace omu
