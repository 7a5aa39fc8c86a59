/*
 * Keeps the idle threads and waiting tasks of a pool, and the steps for stopping it. Pools take
 * park records and pending handles from its lists under m_lock. Stopping sets m_stopping under
 * that lock, wakes the parked workers and gives up the launcher reference; OnAllThreadsGone then
 * either signals m_allStopped or runs a stored deleter. InitCache and SetLauncher have to run
 * before any thread is started.
 */
#include "omu/threading/detail/thread_cache.h"

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "win32/event.h"
#include "win32/handle.h"

namespace omu {
namespace threadpool {

ThreadCache::~ThreadCache() {
  StopAllThreads();
  CancelAllPending();
  while (m_parked) {
    ParkRecord* record = m_parked;
    m_parked = record->next;
    delete record;
  }
  if (m_allStopped) CloseHandle(m_allStopped);
  if (m_eventPool) m_eventPool->Release();
}

// An event or pool made by an earlier call is kept. The stopping flag is cleared last, once the
// event, the counter and the pool exist.
result_t ThreadCache::InitCache(EventPool* eventPool) {
  if (!m_allStopped) {
    m_allStopped = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_allStopped) return ResultFromLastError();
  }
  const result_t counter = taskCounter.Init();
  if (Failed(counter)) return counter;
  if (!m_eventPool) {
    if (eventPool) {
      eventPool->AddRef();
      m_eventPool = eventPool;
    } else {
      m_eventPool = EventPool::Create();
      if (!m_eventPool) return errOutOfMemory;
    }
  }
  m_stopping.store(false);
  m_selfDeleter.store(nullptr);
  return sOk;
}

void ThreadCache::SetLauncher(ThreadLauncher* launcher) {
  launcher->SetAllThreadsGoneCallback(&ThreadCache::OnAllThreadsGone, this);
  ThreadLauncher* old = m_launcher.exchange(launcher);
  if (old) old->ReleaseLauncher();
}

ParkRecord* ThreadCache::TakeParkedThread() {
  while (m_parked) {
    ParkRecord* record = m_parked;
    m_parked = record->next;
    record->next = nullptr;
    if (record->TryClaim()) {
      m_parkedCount.fetch_sub(1);
      return record;
    }
    // Its worker left on an idle timeout.
    delete record;
  }
  return nullptr;
}

// The list's reference passes to the caller with the returned handle. Entries that can no longer
// be taken are released and added to *dropped, so the caller starts it at zero and gives back
// their counter units if it counts tasks.
RunnableWaitable* ThreadCache::PopPending(uint32* dropped) {
  while (RunnableWaitable* handle = pending.PopFront()) {
    if (handle->TryTake()) return handle;
    handle->Release();
    ++*dropped;
  }
  return nullptr;
}

bool ThreadCache::BeginStop() {
  sync::CriticalSectionGuard guard(m_lock);
  if (m_stopping.load()) return false;
  // Workers test this flag under the same lock before they park, so none can join the list once
  // the loop below has emptied it.
  m_stopping.store(true);
  while (ParkRecord* record = TakeParkedThread()) record->Wake();
  return true;
}

void ThreadCache::StopAllThreads() {
  if (m_stopping.load()) return;
  // With no deleter stored, the callback signals the event that this call waits for.
  m_selfDeleter.store(nullptr);
  if (!BeginStop()) return;
  ThreadLauncher* launcher = m_launcher.exchange(nullptr);
  if (!launcher) return;
  launcher->ReleaseLauncher();
  WaitForSingleObject(m_allStopped, INFINITE);
  OnStopped();
}

bool ThreadCache::StopAllThreadsDeferred(SelfDeleter deleter) {
  if (!m_launcher.load() || m_stopping.load()) return false;
  // Stored before the launcher is released, because the callback that reads it can run inside that
  // release.
  m_selfDeleter.store(deleter);
  if (!BeginStop()) {
    m_selfDeleter.store(nullptr);
    return false;
  }
  ThreadLauncher* launcher = m_launcher.exchange(nullptr);
  // The deleter may run inside this call: nothing of this cache is touched after.
  launcher->ReleaseLauncher();
  return true;
}

void ThreadCache::OnAllThreadsGone(void* self) {
  auto* cache = static_cast<ThreadCache*>(self);
  SelfDeleter deleter = cache->m_selfDeleter.load();
  if (deleter) {
    deleter(cache);
    return;
  }
  SetEvent(cache->m_allStopped);
}

bool ThreadCache::RemovePending(RunnableWaitable* handle) {
  // A handle that CancelAllPending has taken is that call's to release.
  if (!pending.Unlink(handle)) return false;
  handle->Release();
  return true;
}

uint32 ThreadCache::CancelAllPending() {
  RunnableWaitable* handle = nullptr;
  {
    sync::CriticalSectionGuard guard(m_lock);
    handle = pending.TakeAll();
  }
  uint32 count = 0;
  while (handle) {
    // Read before Release, which may free the handle.
    RunnableWaitable* next = handle->next;
    handle->Cancel();
    handle->Release();
    handle = next;
    ++count;
  }
  return count;
}

}  // namespace threadpool
}  // namespace omu
