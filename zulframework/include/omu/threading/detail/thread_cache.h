// ThreadCache: what every owner of workers embeds: the pending list of task
// handles, the list of parked workers (newest first), the task counter and the
// worker count, the owner's lock, the launcher, the event pool, the
// all-stopped event and the stop procedure.
//
// The cache holds one reference to its launcher; StopAllThreads gives it up
// and waits until the launcher's last reference is gone (every worker has
// left). A handle in the pending list holds one reference owned by the list.
#pragma once

#include <atomic>

#include "omu/sync/critical_section_guard.h"
#include "omu/threading/detail/event_pool.h"
#include "omu/threading/detail/signal_counter.h"
#include "omu/threading/detail/task_list.h"
#include "omu/threading/detail/thread_launcher.h"

namespace omu {
namespace threadpool {

class ThreadCache {
 public:
  // Called when the last worker and the cache have let go of the launcher;
  // the owner deletes itself there when it asked for a deferred stop.
  using SelfDeleter = void (*)(ThreadCache* cache);

  ThreadCache() = default;
  // Stops the workers, then cancels and releases the handles still pending.
  ~ThreadCache();
  ThreadCache(const ThreadCache&) = delete;
  ThreadCache& operator=(const ThreadCache&) = delete;

  // Creates the all-stopped event and the counter's event, takes eventPool
  // (counted) or makes one. The platform's code or 0x80000041 on failure.
  result_t InitCache(EventPool* eventPool);
  // Takes launcher (the creation reference passes to the cache) and points
  // its callback at this cache.
  void SetLauncher(ThreadLauncher* launcher);

  // REQUIRES (all four): the lock held.
  // The first parked worker claimed (state 1 -> 2), dead records freed.
  ParkRecord* TakeParkedThread();
  // The first pending handle taken (0 -> 1), with the list's reference;
  // cancelled ones before it are released and counted in *dropped.
  RunnableWaitable* PopPending(uint32* dropped);
  void Park(ParkRecord* record) {
    record->next = m_parked;
    m_parked = record;
    m_parkedCount.fetch_add(1);
  }
  // Takes back the record that the caller parked last (still at the front).
  void Unpark(ParkRecord* record) {
    m_parked = record->next;
    record->next = nullptr;
    record->state.store(ParkRecord::kWoken);
    m_parkedCount.fetch_sub(1);
  }
  // A parked worker whose wait ran out gives its record up (1 -> 0); false
  // when a dispatcher claimed it first.
  bool GiveUpParked(ParkRecord* record) {
    if (!record->TryGiveUp()) return false;
    m_parkedCount.fetch_sub(1);
    return true;
  }
  // Parked workers not yet claimed; exact under the lock, a hint without.
  uint32 ParkedCount() const { return m_parkedCount.load(); }

  // Wakes every parked worker, gives up the launcher and waits until every
  // worker has left; a second call returns at once.
  void StopAllThreads();
  // As StopAllThreads without the wait: the owner's deleter runs when the last
  // worker has left (at once when none runs). False when already stopped.
  bool StopAllThreadsDeferred(SelfDeleter deleter);

  // Under the lock: unlinks handle from the pending list when it is still
  // there (and releases the list's reference); true when it was.
  bool RemovePending(RunnableWaitable* handle);
  // Cancels and releases every pending handle; their number.
  uint32 CancelAllPending();

  // Guards the pools' lists, parked workers and stopping flag; held for a few
  // list operations only and never while user code runs. (Spinning before
  // blocking was measured and lost: with as many workers and producers as
  // cores, spinners take the CPU the holder needs.)
  sync::CriticalSection& Lock() { return m_lock; }
  EventPool* GetEventPool() const { return m_eventPool; }
  ThreadLauncher* Launcher() const { return m_launcher.load(); }
  bool Stopping() const { return m_stopping.load(); }

  SignalCounter taskCounter;
  // The worker count has a cache line of its own.
  char workerCountPadding[64] = {};
  std::atomic<uint32> workerCount{0};
  char workerCountTail[64 - sizeof(std::atomic<uint32>)] = {};
  std::atomic<uint32> failedStarts{0};
  TaskList pending;

 protected:
  // What the owner does once every worker has left (after the all-stopped
  // event is set); the thread manager joins its last thread there.
  virtual void OnStopped() {}

 private:
  static void OnAllThreadsGone(void* self);
  bool BeginStop();

  ParkRecord* m_parked = nullptr;
  std::atomic<uint32> m_parkedCount{0};
  EventPool* m_eventPool = nullptr;
  std::atomic<ThreadLauncher*> m_launcher{nullptr};
  sync::CriticalSection m_lock;
  HANDLE m_allStopped = nullptr;
  std::atomic<SelfDeleter> m_selfDeleter{nullptr};
  std::atomic<bool> m_stopping{false};
};

}  // namespace threadpool
}  // namespace omu
