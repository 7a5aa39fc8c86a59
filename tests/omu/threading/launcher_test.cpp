/*
 * Checks how a launcher starts a chain of workers and reports those that cannot start. The queue
 * stub refuses each worker at attach, so a worker that does start ends at once and only the
 * counters remain to be compared. The launcher is released by the test, and its callback then
 * tells that the last reference has gone.
 */
#include "omu/threading/detail/thread_launcher.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "threading_fixture.h"

namespace {

using namespace threading_test;
using omu::threadpool::ITaskQueue;
using omu::threadpool::ParkRecord;
using omu::threadpool::ThreadLauncher;
using omu::threadpool::ThreadProcedureContext;

// Counts what the launcher reports; every worker ends at once (attach fails).
class CountingQueue : public ITaskQueue {
 public:
  omu::result_t AttachThread(ThreadProcedureContext*) override {
    ++attached;
    return omu::errUnexpected;
  }
  void OnThreadStartFailed() override { ++failedStarts; }
  void OnTaskDone(ThreadProcedureContext*) override {}
  void OnWakeUp(ParkRecord*, ThreadProcedureContext*) override {}
  void OnIdleTimeout(ParkRecord*, ThreadProcedureContext*) override {}
  void OnThreadExit(ThreadProcedureContext*) override { ++exited; }
  const char* GetName() override { return "CountingQueue"; }

  // Atomic because worker threads may update them as well as the test's thread.
  std::atomic<int> attached{0}, failedStarts{0}, exited{0};
};

// The flag must outlive the launcher, so the test declares it outside the block.
void OnGone(void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

TEST(ThreadLauncher, ChainWhoseSecondStartFailsReportsTwoFailedStarts) {
  CountingQueue queue;
  std::atomic<bool> gone{false};
  {
    FlakyProvider provider(1);
    ThreadLauncher* launcher = nullptr;
    ASSERT_EQ(omu::threadpool::CreateThreadLauncherRunnable(nullptr, &queue, &provider, &launcher),
              omu::sOk);
    launcher->SetAllThreadsGoneCallback(&OnGone, &gone);
    launcher->SetThreadsToStart(2);
    ASSERT_EQ(launcher->StartWorker(), omu::sOk);
    launcher->ReleaseLauncher();
  }
  // One worker attached and two counted as failed make three: the queue must hear of the worker
  // that was never tried too, or it would go on expecting it.
  EXPECT_EQ(queue.failedStarts.load(), 2) << "the failed worker and the one after it";
  EXPECT_EQ(queue.attached.load(), 1);
  EXPECT_EQ(queue.exited.load(), 1);
  EXPECT_TRUE(gone.load()) << "the last reference called the owner back";
}

TEST(ThreadLauncher, RunnableFormNeedsQueueAndProvider) {
  CountingQueue queue;
  FlakyProvider provider(0);
  // Starts as a non-null value that is never dereferenced, so the check below proves that the
  // failed call cleared it.
  ThreadLauncher* launcher = reinterpret_cast<ThreadLauncher*>(1);
  EXPECT_EQ(omu::threadpool::CreateThreadLauncherRunnable(nullptr, &queue, nullptr, &launcher),
            omu::errInvalidArgument);
  EXPECT_EQ(launcher, nullptr);
  EXPECT_EQ(omu::threadpool::CreateThreadLauncherRunnable(nullptr, nullptr, &provider, &launcher),
            omu::errInvalidArgument);
  EXPECT_EQ(omu::threadpool::CreateThreadLauncherRunnable(nullptr, &queue, &provider, nullptr),
            omu::errInvalidArgument);
}

}  // namespace
