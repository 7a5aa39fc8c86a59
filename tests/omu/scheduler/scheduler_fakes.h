// A timer and a thread pool that the scheduler tests drive by hand: the timer
// keeps its entries until the test fires them; the pool keeps queued tasks
// until the test runs them, on the test's thread or on a thread of its own.
// Owned by the test; AddRef/Release only count.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "omu/result_codes.h"
#include "omu/threading/ithread_pool.h"
#include "omu/threading/itimer.h"
#include "support/patience.h"

namespace sched_test {

class FakeTimer : public omu::ITimer {
 public:
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  omu::result_t StartOnce(omu::IRunnable* callback, omu::uint32 delayMs) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[callback] = delayMs;
    m_delays.push_back(delayMs);
    return omu::sOk;
  }
  omu::result_t StartPeriodicFor(omu::IRunnable*, omu::uint32, omu::uint32) override { return omu::errNotImplemented; }
  omu::result_t StartPeriodic(omu::IRunnable*, omu::uint32) override { return omu::errNotImplemented; }
  omu::result_t Cancel(omu::IRunnable* callback) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.erase(callback) ? omu::sOk : omu::sFalse;
  }
  omu::result_t CancelAndWait(omu::IRunnable* callback) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(callback);
    if (m_running == callback) {
      ++m_waitsOnItself;
      return omu::errInvalidState;
    }
    return omu::sOk;
  }

  // Runs every armed callback once (each entry is dropped first).
  int FireAll() {
    std::map<omu::IRunnable*, omu::uint32> due;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      due.swap(m_entries);
    }
    for (auto& entry : due) {
      m_running = entry.first;
      entry.first->Run(nullptr);
      m_running = nullptr;
    }
    return static_cast<int>(due.size());
  }
  size_t Armed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
  }
  std::vector<omu::uint32> Delays() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delays;
  }
  int waitsOnItself() const { return m_waitsOnItself; }

 private:
  std::mutex m_mutex;
  std::map<omu::IRunnable*, omu::uint32> m_entries;
  std::vector<omu::uint32> m_delays;
  omu::IRunnable* m_running = nullptr;
  int m_waitsOnItself = 0;
};

class FakePool : public omu::IThreadPool {
 public:
  ~FakePool() {
    for (omu::IRunnable* task : m_pending) task->Release();
  }
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  omu::result_t Init(const omu::ThreadPoolParams*, omu::ITPThreadContext*) override { return omu::sOk; }
  omu::result_t GetParams(omu::ThreadPoolParams*) override { return omu::sOk; }
  omu::result_t SetParams(const omu::ThreadPoolParams*) override { return omu::sOk; }
  omu::result_t AddTask(omu::IRunnable* task, omu::int32) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    task->AddRef();
    m_pending.push_back(task);
    ++m_added;
    return omu::sOk;
  }
  omu::result_t AddTaskUnique(omu::IRunnable* task, omu::int32 priority) override { return AddTask(task, priority); }
  // Waits until the task is neither pending nor running; gives up after the
  // tests' patience (counted), so that a wait that could never end shows as a failure.
  omu::result_t WaitTask(omu::IRunnable* task) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool done = m_cv.wait_for(lock, test_support::kPatience, [&] {
      return m_running.count(task) == 0 && std::find(m_pending.begin(), m_pending.end(), task) == m_pending.end();
    });
    if (!done) ++m_waitTimeouts;
    return omu::sOk;
  }
  omu::result_t CancelTask(omu::IRunnable* task) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = std::find(m_pending.begin(), m_pending.end(), task);
    if (found == m_pending.end()) return omu::sFalse;
    m_pending.erase(found);
    task->Release();
    ++m_cancelled;
    m_cv.notify_all();
    return omu::sOk;
  }
  omu::result_t GetTaskState(omu::IRunnable*, omu::uint32*) override { return omu::errNotImplemented; }
  omu::result_t WaitIdle() override { return omu::errNotImplemented; }
  omu::result_t CancelAllAndWait() override { return omu::errNotImplemented; }

  // Runs the queued tasks on the calling thread.
  int RunAll() {
    int ran = 0;
    while (omu::IRunnable* task = Take()) {
      task->Run(nullptr);
      Finish(task);
      ++ran;
    }
    return ran;
  }
  // Runs the queued tasks on a thread of their own, which the pool joins.
  void RunAllOnThread() {
    std::thread worker([this] { RunAll(); });
    worker.join();
  }
  size_t Pending() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
  }
  int added() const { return m_added; }
  int cancelled() const { return m_cancelled; }
  int waitTimeouts() const { return m_waitTimeouts; }

 private:
  omu::IRunnable* Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pending.empty()) return nullptr;
    omu::IRunnable* task = m_pending.front();
    m_pending.erase(m_pending.begin());
    m_running.insert(task);
    return task;
  }
  void Finish(omu::IRunnable* task) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_running.erase(task);
      m_cv.notify_all();
    }
    task->Release();
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<omu::IRunnable*> m_pending;
  std::set<omu::IRunnable*> m_running;
  int m_added = 0;
  int m_cancelled = 0;
  int m_waitTimeouts = 0;
};

}  // namespace sched_test
