// A task of one's own (an omu::IRunnable) run on the root's thread pool, then
// run every 10 ms by the root's timer until it has counted three ticks.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "guide/omu_helpers.h"
#include "omu/rtl/simple_object_base.h"
#include "omu/threading/irunnable.h"
#include "omu/threading/ithread_pool.h"
#include "omu/threading/itimer.h"

using guide::Check;

namespace {

// SimpleObjectBase counts the references: a new object holds one, which the
// objptr_t takes over with Attach; the last Release deletes it. Run is called on
// a pool thread; what it shares with other threads it guards itself.
class CountingTask : public omu::SimpleObjectBase<omu::NoServiceStrategy, omu::IRunnable> {
 public:
  omu::result_t Run(void*) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_runs;
    m_changed.notify_all();
    return omu::sOk;
  }

  // Waits until the task has run at least count times; false after a minute.
  bool WaitForRuns(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_runs >= count; });
  }

  int runs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_runs;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_runs = 0;
};

}  // namespace

int main() {
  auto root = guide::CreateRoot();
  omu::result_t result = 0;
  omu::objptr_t<CountingTask> task;
  task.Attach(new CountingTask);

  auto pool = guide::Get<omu::IThreadPool>(root.Get(), &result);
  Check(result, "IThreadPool");
  Check(pool->AddTask(task.Get(), 0), "AddTask");
  Check(pool->WaitTask(task.Get()), "WaitTask");
  std::printf("after the pool: %d run\n", task->runs());

  // The timer hands each firing to the pool; CancelAndWait returns once no run
  // is pending or running.
  auto timer = guide::Get<omu::ITimer>(root.Get(), &result);
  Check(result, "ITimer");
  Check(timer->StartPeriodic(task.Get(), 10), "StartPeriodic");
  const bool ticked = task->WaitForRuns(4);
  Check(timer->CancelAndWait(task.Get()), "CancelAndWait");
  if (!ticked) return 1;
  std::printf("after the timer: at least 4 runs\n");

  // Services taken from the root are released before it shuts down.
  timer.Reset();
  pool.Reset();
  guide::ShutDown(root);
  return 0;
}
