/*
 * Walks a task handle through its states: pending, then taken by TryTake, then finished by Run, or
 * cancelled while still pending. Tests call the steps a worker would, in the order TryTake, Run,
 * SignalDone, and watch the task's reference and run counts as well as the result codes. Waiting
 * threads are released by cancelling or by the end of the task.
 */
#include "omu/threading/detail/runnable_waitable.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "threading_fixture.h"

namespace {

using namespace threading_test;
using omu::threadpool::EventPool;
using omu::threadpool::RunnableWaitable;

class TaskHandleTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, so the task and the pool exist before the
  // handle; the destructor releases the handle before the pool. The handle takes one reference to
  // the task.
  TaskHandleTest() : pool_(EventPool::Create()), handle_(RunnableWaitable::Create(&task_)) {}
  ~TaskHandleTest() override {
    if (handle_) handle_->Release();
    pool_->Release();
  }

  Task task_;
  EventPool* pool_;
  RunnableWaitable* handle_;
};

TEST_F(TaskHandleTest, CancelWhilePendingReleasesTheTaskAndEndsWaits) {
  EXPECT_EQ(task_.refs(), 1);
  EXPECT_EQ(handle_->Cancel(), omu::sOk);
  // The task is let go at the cancel itself, not when the handle dies. A second cancel below still
  // answers sOk.
  EXPECT_EQ(task_.refs(), 0);
  EXPECT_EQ(handle_->Wait(), omu::sOk);
  EXPECT_EQ(handle_->WaitFor(0), omu::sOk);
  EXPECT_EQ(handle_->Cancel(), omu::sOk);
  EXPECT_FALSE(handle_->TryTake()) << "a worker that pops it drops it";
  EXPECT_EQ(task_.runs(), 0);
}

TEST_F(TaskHandleTest, RunAndCancelRespectTheState) {
  // Run needs a successful TryTake first; this refused call leaves the handle pending, so it can
  // still be taken below.
  EXPECT_EQ(handle_->Run(nullptr), omu::errInvalidState) << "pending, not taken";
  // A zero timeout only polls, and the task has not ended yet.
  EXPECT_EQ(handle_->WaitFor(0), omu::errOperationTimeout);
  ASSERT_TRUE(handle_->TryTake());
  EXPECT_EQ(handle_->Cancel(), omu::errInvalidState) << "taken";
  EXPECT_EQ(handle_->Run(nullptr), omu::sOk);
  EXPECT_EQ(task_.runs(), 1);
  EXPECT_EQ(task_.refs(), 0) << "released right after its run";
  EXPECT_EQ(handle_->Cancel(), omu::errInvalidState) << "finished";
  handle_->SignalDone();
  EXPECT_EQ(handle_->Wait(), omu::sOk);
}

TEST_F(TaskHandleTest, ThrowingTaskGivesUnexpectedAndFinishes) {
  Task thrower([] { throw std::runtime_error("boom"); });
  RunnableWaitable* handle = RunnableWaitable::Create(&thrower);
  ASSERT_TRUE(handle->TryTake());
  // The exception stops inside Run and becomes a result code. The handle still ends as finished
  // and drops its task reference, just as after a normal run.
  EXPECT_EQ(handle->Run(nullptr), omu::errUnexpected);
  EXPECT_EQ(handle->State(), RunnableWaitable::kFinished);
  EXPECT_EQ(thrower.refs(), 0);
  handle->Release();
}

TEST_F(TaskHandleTest, EveryWaiterReturnsOnceTheTaskHasEnded) {
  std::vector<std::thread> waiters;
  std::atomic<int> returned{0};
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      EXPECT_EQ(handle_->Wait(), omu::sOk);
      ++returned;
    });
  }
  waiters.emplace_back([&] {
    EXPECT_EQ(handle_->WaitFor(test_support::kPatienceMs), omu::sOk);
    ++returned;
  });
  // Gives the waiters time to block. One that starts late still gets sOk, so a slow machine cannot
  // make the test fail.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(returned.load(), 0);
  ASSERT_TRUE(handle_->TryTake());
  ASSERT_EQ(handle_->Run(nullptr), omu::sOk);
  handle_->SignalDone();
  for (auto& waiter : waiters) waiter.join();
  // Four threads in Wait and one in WaitFor make 5.
  EXPECT_EQ(returned.load(), 5);
}

TEST_F(TaskHandleTest, AnswersOnlyItsOwnInterfaceId) {
  // Starts non-null so that the refused query can be seen to clear it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(handle_->QueryInterface(0, &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(handle_->QueryInterface(OMU_UUID_OF(omu::IAsyncOperationController), &out), omu::sOk);
  EXPECT_EQ(out, static_cast<omu::IAsyncOperationController*>(handle_));
  // Balances the reference from the successful query; the fixture's destructor gives back the
  // original one.
  handle_->Release();
  EXPECT_EQ(handle_->QueryInterface(OMU_UUID_OF(omu::IAsyncOperationController), nullptr),
            omu::errInvalidArgument);
}

}  // namespace
