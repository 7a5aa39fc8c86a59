/*
 * Drives the priority pool through its uninitialised state, its parameters, queueing,
 * cancellation, waits, worker contexts and shutdown. Most tests occupy the workers with a Task
 * held at a Gate, so that what is added next is sure to be pending, then open the gate and call
 * WaitIdle before reading results. The last tests use no gate and race producers against parking,
 * ending and stopping workers. The fixture ends the pool in TearDown, after the test body's own
 * tasks are gone, so those have to be finished by then.
 */
#include "omu/threading/thread_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "omu/rtl/exception.h"
#include "omu/threading/itimer.h"
#include "threading_fixture.h"

namespace {

using namespace threading_test;
using omu::IThreadPool;
using omu::ThreadPoolParams;
using omu::services::ThreadPool;

// By default the queue is unlimited and the idle timeout is 0. Fields not set here keep the
// defaults of ThreadPoolParams.
ThreadPoolParams Params(omu::uint32 minimum, omu::uint32 maximum, omu::uint32 queue = 0xFFFFFFFFu,
                        omu::uint32 idle = 0) {
  ThreadPoolParams params;
  params.MinimumThreads = minimum;
  params.MaximumThreads = maximum;
  params.TasksQueueMaxLen = queue;
  params.MaxIdleTimeout = idle;
  return params;
}

class ThreadPoolTest : public ::testing::Test {
 protected:
  ThreadPool* Make(const ThreadPoolParams* params = nullptr,
                   omu::ITPThreadContext* context = nullptr) {
    pool_ = env_.MakePool(params, context);
    return pool_;
  }
  // Tests that end the pool themselves reset pool_ to null, so that it is not ended twice.
  void TearDown() override {
    if (pool_) EndPool(pool_);
  }

  ThreadingEnv env_;
  ThreadPool* pool_ = nullptr;
};

// Before Init the pool refuses work and waits, yet GetParams already answers.
TEST(ThreadPoolUninitialised, RefusesWorkAndReportsDefaults) {
  ThreadingEnv env;
  ThreadPool* pool = nullptr;
  ASSERT_EQ((omu::Object<ThreadPool, omu::LocatorObjectFactory>::CreateInstance(&env.locator, &pool)),
            omu::sOk);
  Task task;
  EXPECT_EQ(pool->AddTask(&task, 0), omu::errNotInitialized);
  EXPECT_EQ(pool->WaitIdle(), omu::errNotInitialized);
  // Filled with values that differ from all the expected defaults, so a field that GetParams left
  // unwritten would show.
  ThreadPoolParams out = Params(9, 9, 9, 9);
  out.AllowTerminating = true;
  ASSERT_EQ(pool->GetParams(&out), omu::sOk);
  EXPECT_EQ(out.MinimumThreads, 0u);
  EXPECT_EQ(out.MaximumThreads, 8u);
  EXPECT_EQ(out.DefaultThreadPriority, 0u);
  EXPECT_FALSE(out.AllowTerminating);
  EXPECT_EQ(out.TerminateTimeout, 0u);
  EXPECT_EQ(out.YieldTimeout, 0u);
  EXPECT_EQ(out.TasksQueueMaxLen, 0x1000000u);
  EXPECT_EQ(out.MaxIdleTimeout, 0u);
  EXPECT_EQ(pool->GetParams(nullptr), omu::errInvalidArgument);
  EndPool(pool);
}

// The locator offers no thread manager, so Init cannot get the interface it needs. The failed
// attempt uses up the one Init: a second call is refused as a wrong state and does not try again.
TEST(ThreadPoolUninitialised, InitWithoutThreadManagerFailsForGood) {
  test_support::CountingAllocator allocator;
  test_support::CapturingTracer tracer;
  test_support::ServiceMapLocator locator(&allocator, &tracer);
  ThreadPool* pool = nullptr;
  ASSERT_EQ((omu::Object<ThreadPool, omu::LocatorObjectFactory>::CreateInstance(&locator, &pool)),
            omu::sOk);
  EXPECT_EQ(pool->Init(nullptr, nullptr), omu::errNoInterface);
  Task task;
  EXPECT_EQ(pool->AddTask(&task, 0), omu::errNotInitialized);
  EXPECT_EQ(pool->Init(nullptr, nullptr), omu::errInvalidState);
  EndPool(pool);
}

TEST(ThreadPoolWithoutThreads, TaskThatNoWorkerCanTakeIsRefusedAndNotWaitedFor) {
  ThreadingEnv env(0);  // the manager may start no thread at all
  ThreadPool* pool = env.MakePool();
  Task task;
  EXPECT_EQ(pool->AddTask(&task, 0), omu::errInsufficientResources);
  // 9 is none of the states the pool reports, so the check below proves that the call wrote a
  // value.
  omu::uint32 state = 9;
  ASSERT_EQ(pool->GetTaskState(&task, &state), omu::sOk);
  // The refused task is unknown to the pool again. Had it stayed queued, the state would be 0 and
  // WaitIdle would have no worker to wait for.
  EXPECT_EQ(state, 2u);
  EXPECT_EQ(pool->WaitIdle(), omu::sOk) << "returns at once";
  EXPECT_EQ(task.refs(), 0);
  EXPECT_EQ(task.runs(), 0);
  EndPool(pool);
}

TEST_F(ThreadPoolTest, InitTwiceIsRefused) {
  Make();
  EXPECT_EQ(pool_->Init(nullptr, nullptr), omu::errInvalidState);
}

TEST_F(ThreadPoolTest, InvalidParamsAreRefusedAndChangeNothing) {
  ThreadPoolParams good = Params(1, 4, 100, 50);
  Make(&good);
  // A copy of the accepted parameters with one flag changed, so its refusal can come only from
  // AllowTerminating.
  ThreadPoolParams terminating = good;
  terminating.AllowTerminating = true;
  // In order: no threads at all, a minimum above the maximum, too many threads, too long a queue,
  // and the flag.
  const ThreadPoolParams cases[] = {Params(0, 0), Params(5, 4), Params(0, 0x1000001),
                                    Params(0, 4, 0x1000001), terminating};
  for (const ThreadPoolParams& bad : cases) {
    EXPECT_EQ(pool_->SetParams(&bad), omu::errInvalidArgument);
  }
  ThreadPoolParams out;
  ASSERT_EQ(pool_->GetParams(&out), omu::sOk);
  EXPECT_EQ(out.MinimumThreads, 1u);
  EXPECT_EQ(out.MaximumThreads, 4u);
  // The reported length includes one running task per worker: 100 queued plus 4 threads gives 104.
  EXPECT_EQ(out.TasksQueueMaxLen, 104u);
  EXPECT_EQ(out.MaxIdleTimeout, 50u);
  EXPECT_EQ(pool_->SetParams(nullptr), omu::errInvalidArgument);
}

// Adding the 8 workers to 0xFFFFFFFF would wrap round to 7 in 32 bits, so the report must be the
// limit of 0x1000000 and not a sum.
TEST_F(ThreadPoolTest, UnlimitedQueueReportsTheTaskLimit) {
  ThreadPoolParams params = Params(0, 8, 0xFFFFFFFFu);
  Make(&params);
  ThreadPoolParams out;
  ASSERT_EQ(pool_->GetParams(&out), omu::sOk);
  EXPECT_EQ(out.TasksQueueMaxLen, 0x1000000u);
}

TEST_F(ThreadPoolTest, TaskLimitCoversQueueAndOneRunningTaskPerWorker) {
  ThreadPoolParams params = Params(0, 2, 10);
  Make(&params);
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pool_->AddTask(&blocker, 0), omu::sOk);
  // Until both workers have started, their start units count against the limit.
  ASSERT_TRUE(blocker.WaitStarted(2));
  // The limit is 10 queued plus 2 running, 12 in all. Two are running, so these ten fill the queue
  // and the next one is the thirteenth.
  for (int i = 2; i < 12; ++i) EXPECT_EQ(pool_->AddTask(&blocker, 0), omu::sOk) << i;
  EXPECT_EQ(pool_->AddTask(&blocker, 0), omu::errInsufficientResources);
  gate.Open();
  EXPECT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(blocker.runs(), 12);
  EXPECT_EQ(blocker.refs(), 0);
}

TEST_F(ThreadPoolTest, RunsByPriorityThenInOrderOfArrival) {
  ThreadPoolParams params = Params(0, 1);
  Make(&params);
  Gate gate;
  Task first([&] { gate.Pass(); });
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::unique_ptr<Task>> tasks;
  // Priority 9 runs first, which is task 5. Then come the two of priority 5 as they arrived, 2 and
  // 4, then the zeros 0, 1 and 3.
  const int priorities[] = {0, 0, 5, 0, 5, 9};
  for (int i = 0; i < 6; ++i) {
    tasks.push_back(std::make_unique<Task>([&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
    }));
  }
  ASSERT_EQ(pool_->AddTask(&first, 0), omu::sOk);
  // The only worker must be held before the six are added. Otherwise it could take an early task
  // of low priority before the higher ones arrive.
  ASSERT_TRUE(first.WaitStarted(1));
  for (int i = 0; i < 6; ++i) ASSERT_EQ(pool_->AddTask(tasks[i].get(), priorities[i]), omu::sOk);
  gate.Open();
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_THAT(order, ::testing::ElementsAre(5, 2, 4, 0, 1, 3));
}

// AddTaskUnique answers sFalse, a success code, when the task is pending or running, and queues
// nothing. Plain AddTask accepts the same task several times, as other tests here rely on.
TEST_F(ThreadPoolTest, UniqueTaskIsNotQueuedTwice) {
  ThreadPoolParams params = Params(0, 1);
  Make(&params);
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  Task task;
  ASSERT_EQ(pool_->AddTask(&blocker, 0), omu::sOk);
  ASSERT_TRUE(blocker.WaitStarted(1));
  EXPECT_EQ(pool_->AddTaskUnique(&task, 0), omu::sOk);
  EXPECT_EQ(pool_->AddTaskUnique(&task, 0), omu::sFalse) << "pending";
  EXPECT_EQ(pool_->AddTaskUnique(&blocker, 0), omu::sFalse) << "running";
  gate.Open();
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(task.runs(), 1);
  EXPECT_EQ(pool_->AddTaskUnique(&task, 0), omu::sOk) << "finished: queued again";
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(task.runs(), 2);
}

// The cancel happens while the worker is blocked, so the cancelled entry may still be in the queue
// when the same task is added again. The two must not be confused.
TEST_F(ThreadPoolTest, CancelledTaskNoLongerCountsAsPending) {
  ThreadPoolParams params = Params(0, 1);
  Make(&params);
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  Task task;
  ASSERT_EQ(pool_->AddTask(&blocker, 0), omu::sOk);
  ASSERT_TRUE(blocker.WaitStarted(1));
  ASSERT_EQ(pool_->AddTask(&task, 0), omu::sOk);
  EXPECT_EQ(pool_->CancelTask(&task), omu::sOk);
  omu::uint32 state = 9;
  ASSERT_EQ(pool_->GetTaskState(&task, &state), omu::sOk);
  EXPECT_EQ(state, 2u) << "a cancelled handle is not the task any more";
  EXPECT_EQ(pool_->AddTaskUnique(&task, 0), omu::sOk) << "a re-add after a cancel is queued";
  gate.Open();
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  // Two adds and one cancel leave exactly one run.
  EXPECT_EQ(task.runs(), 1);
  EXPECT_EQ(task.refs(), 0);
}

// Walks through the states that GetTaskState reports: 0 for a pending task, 1 for a running one,
// and 2 for one the pool does not hold.
TEST_F(ThreadPoolTest, CancelWaitAndStateOfOneTask) {
  ThreadPoolParams params = Params(0, 1);
  Make(&params);
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  Task pending;
  Task never;
  omu::uint32 state = 9;
  ASSERT_EQ(pool_->GetTaskState(&never, &state), omu::sOk);
  EXPECT_EQ(state, 2u);
  ASSERT_EQ(pool_->AddTask(&blocker, 0), omu::sOk);
  ASSERT_TRUE(blocker.WaitStarted(1));
  ASSERT_EQ(pool_->AddTask(&pending, 0), omu::sOk);
  ASSERT_EQ(pool_->GetTaskState(&blocker, &state), omu::sOk);
  EXPECT_EQ(state, 1u);
  ASSERT_EQ(pool_->GetTaskState(&pending, &state), omu::sOk);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(pool_->CancelTask(&blocker), omu::sFalse) << "running";
  EXPECT_EQ(pool_->CancelTask(&pending), omu::sOk);
  EXPECT_EQ(pending.refs(), 0) << "the pool lets the task go at once";
  // Returns while the worker is still blocked, so waiting for a cancelled task does not depend on
  // a worker reaching it.
  EXPECT_EQ(pool_->WaitTask(&pending), omu::sOk);
  EXPECT_EQ(pool_->CancelTask(&never), omu::sFalse);
  // The gate may open before or after this thread begins to wait. Both orders must give sOk, since
  // waiting for a finished task succeeds too.
  std::thread waiter([&] { EXPECT_EQ(pool_->WaitTask(&blocker), omu::sOk); });
  gate.Open();
  waiter.join();
  EXPECT_EQ(blocker.runs(), 1);
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(pending.runs(), 0);
  EXPECT_EQ(pool_->GetTaskState(nullptr, &state), omu::errInvalidArgument);
  EXPECT_EQ(pool_->GetTaskState(&never, nullptr), omu::errInvalidArgument);
  EXPECT_EQ(pool_->AddTask(nullptr, 0), omu::errInvalidArgument);
}

// CancelAllAndWait drops what is pending but waits for the running blocker, so the gate has to be
// opened from another thread.
TEST_F(ThreadPoolTest, CancelAllAndWaitDropsPendingTasks) {
  ThreadPoolParams params = Params(0, 1);
  Make(&params);
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  Task task;
  ASSERT_EQ(pool_->AddTask(&blocker, 0), omu::sOk);
  ASSERT_TRUE(blocker.WaitStarted(1));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(pool_->AddTask(&task, 0), omu::sOk);
  // The blocker ends only once the pending tasks are dropped (their references
  // given back), so none of them can reach the freed worker.
  std::thread opener([&] {
    Eventually([&] { return task.refs() == 0; });
    gate.Open();
  });
  EXPECT_EQ(pool_->CancelAllAndWait(), omu::sOk);
  opener.join();
  EXPECT_EQ(task.runs(), 0);
  EXPECT_EQ(blocker.runs(), 1);
  EXPECT_EQ(task.refs(), 0);
}

// One change to idle has to wake all four waiters. If it woke just one, the joins below would
// hang.
TEST_F(ThreadPoolTest, ManyWaitersOfTheIdlePoolAllReturn) {
  Make();
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  ASSERT_EQ(pool_->AddTask(&blocker, 0), omu::sOk);
  std::vector<std::thread> waiters;
  std::atomic<int> returned{0};
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      EXPECT_EQ(pool_->WaitIdle(), omu::sOk);
      ++returned;
    });
  }
  // Gives the waiters time to enter WaitIdle. None may have returned while the blocker is still
  // held.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(returned.load(), 0);
  gate.Open();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(returned.load(), 4);
}

// Shutdown drains the queue: the three pending tasks still run, and work is refused afterwards.
TEST_F(ThreadPoolTest, ShutdownRunsPendingTasksThenRefusesNewOnes) {
  ThreadPoolParams params = Params(0, 1);
  Make(&params);
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  Task task;
  ASSERT_EQ(pool_->AddTask(&blocker, 0), omu::sOk);
  ASSERT_TRUE(blocker.WaitStarted(1));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pool_->AddTask(&task, 0), omu::sOk);
  // Shutdown blocks this thread until the worker is free, so another one opens the gate. The delay
  // makes it likely that Shutdown is already waiting by then.
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate.Open();
  });
  EXPECT_EQ(pool_->Shutdown(), omu::sOk);
  opener.join();
  EXPECT_EQ(task.runs(), 3);
  EXPECT_EQ(pool_->AddTask(&task, 0), omu::errInvalidState);
  EXPECT_EQ(pool_->Shutdown(), omu::sOk);
}

// With a single worker, the second task can run only if the pool outlives the exception. WaitIdle
// also has to count the thrower as done.
TEST_F(ThreadPoolTest, ThrowingTaskIsTracedAndTheWorkerGoesOn) {
  ThreadPoolParams params = Params(1, 1);
  Make(&params);
  Task thrower([] { throw std::runtime_error("boom"); });
  Task task;
  ASSERT_EQ(pool_->AddTask(&thrower, 0), omu::sOk);
  ASSERT_EQ(pool_->AddTask(&task, 0), omu::sOk);
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(task.runs(), 1);
  EXPECT_TRUE(env_.tracer.HasMessageContaining("ThreadProcedure caught an exception from the runnable task"));
  EXPECT_EQ(thrower.refs(), 0);
}

// Calls that wait for the whole pool, or for the calling task, could not end from inside a task,
// so they are refused. Waiting for some other task is allowed.
TEST_F(ThreadPoolTest, WaitsFromItsOwnTasksAreRefused) {
  Make();
  std::atomic<omu::result_t> idle{0}, cancelAll{0}, shutdown{0}, self{0}, other{0};
  Task sibling;
  // The lambda needs the address of the Task that holds it, which does not exist yet. It captures
  // this pointer by reference, and the pointer is set before the task is added.
  Task* me = nullptr;
  Task task([&] {
    idle = pool_->WaitIdle();
    cancelAll = pool_->CancelAllAndWait();
    shutdown = pool_->Shutdown();
    self = pool_->WaitTask(me);
    // The sibling has not been added at this point, so there is nothing to wait for and the call
    // returns at once.
    other = pool_->WaitTask(&sibling);
  });
  me = &task;
  ASSERT_EQ(pool_->AddTask(&task, 0), omu::sOk);
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(idle.load(), omu::errInvalidState);
  EXPECT_EQ(cancelAll.load(), omu::errInvalidState);
  EXPECT_EQ(shutdown.load(), omu::errInvalidState);
  EXPECT_EQ(self.load(), omu::errInvalidState);
  EXPECT_EQ(other.load(), omu::sOk) << "waiting for another task is allowed";
  EXPECT_TRUE(env_.tracer.HasMessageContaining("ThreadPool1::WaitIdle"));
  EXPECT_EQ(pool_->AddTask(&sibling, 0), omu::sOk) << "the refused Shutdown did not stop the pool";
  EXPECT_EQ(pool_->WaitIdle(), omu::sOk);
}

// Four workers are brought up against a minimum of 1 and an idle timeout of 10 ms. The second
// batch may meet workers that are parked, leaving or gone, and all 20 tasks must run in any case.
TEST_F(ThreadPoolTest, IdleWorkersAboveTheMinimumEndAfterTheTimeout) {
  ThreadPoolParams params = Params(1, 4, 0xFFFFFFFFu, 10);
  Make(&params);
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  for (int i = 0; i < 4; ++i) ASSERT_EQ(pool_->AddTask(&blocker, 0), omu::sOk);
  ASSERT_TRUE(blocker.WaitStarted(4));
  gate.Open();
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  Task task;
  for (int i = 0; i < 20; ++i) ASSERT_EQ(pool_->AddTask(&task, 0), omu::sOk);
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(task.runs(), 20);
}

// Hands itself out as the thread state, so the later callbacks and the tasks can check that they
// receive the value that OnThreadStart returned.
struct RecordingContext : omu::ITPThreadContext {
  void* OnThreadStart() override {
    // Counted before the throw, so a failed start is included in starts although no state was
    // returned.
    ++starts;
    if (fail) throw std::runtime_error("no context");
    return this;
  }
  void OnThreadEnd(void* state) override {
    EXPECT_EQ(state, this);
    ++ends;
  }
  void OnIdle(void* state) override {
    EXPECT_EQ(state, this);
    ++idles;
  }
  // Atomic because several workers may call the context at the same time.
  std::atomic<int> starts{0}, ends{0}, idles{0};
  bool fail = false;
};

TEST_F(ThreadPoolTest, TasksReceiveTheWorkersContextState) {
  RecordingContext context;
  ThreadPoolParams params = Params(0, 2, 0xFFFFFFFFu, 0);
  Make(&params, &context);
  Task task;
  ASSERT_EQ(pool_->AddTask(&task, 0), omu::sOk);
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(task.lastContext(), &context);
  EXPECT_TRUE(Eventually([&] { return context.idles.load() >= 1; })) << "the idle worker parks";
  // The pool ends here, not in TearDown, because the counts are final only once the workers have
  // ended, and because the context is a local that the workers still use.
  EndPool(pool_);
  pool_ = nullptr;
  EXPECT_GE(context.starts.load(), 1);
  EXPECT_EQ(context.starts.load(), context.ends.load());
}

TEST_F(ThreadPoolTest, WorkerWhoseContextFailsGivesItsCountsBack) {
  RecordingContext context;
  context.fail = true;
  ThreadPoolParams params = Params(0, 1);
  Make(&params, &context);
  Task task;
  // Accepted, because the thread itself does start. The context fails later, on the new thread.
  EXPECT_EQ(pool_->AddTask(&task, 0), omu::sOk);
  // The worker ends without running anything; nothing must wait for it.
  ASSERT_TRUE(Eventually([&] { return env_.tracer.HasMessageContaining(
                                   "Thread procedure of a new thread cannot be initialized."); }));
  // The pending task has no worker left. A count that the failed worker had not given back would
  // keep this call, and so the join, from returning.
  std::thread waiter([&] { pool_->CancelAllAndWait(); });
  waiter.join();
  EXPECT_EQ(task.runs(), 0);
}

// Construct takes no context, yet the task receives a non-null state, so the pool supplies a
// context of its own.
TEST_F(ThreadPoolTest, ConstructUsesTheBuiltInContext) {
  ThreadPool* pool = nullptr;
  ASSERT_EQ((omu::Object<ThreadPool, omu::LocatorObjectFactory>::CreateInstance(&env_.locator, &pool)),
            omu::sOk);
  ThreadPoolParams params = Params(0, 2);
  ASSERT_EQ(static_cast<omu::IThreadPool1Construct*>(pool)->Construct(&params), omu::sOk);
  Task task;
  ASSERT_EQ(pool->AddTask(&task, 0), omu::sOk);
  ASSERT_EQ(pool->WaitIdle(), omu::sOk);
  EXPECT_NE(task.lastContext(), nullptr);
  EndPool(pool);
}

// All faces share one reference count, so each successful query is balanced by a Release through
// main. A refused query clears the pointer.
TEST_F(ThreadPoolTest, AnswersItsThreeFaces) {
  Make();
  void* out = nullptr;
  IThreadPool* main = pool_;
  EXPECT_EQ(main->QueryInterface(0, &out), omu::sOk);
  EXPECT_EQ(out, static_cast<IThreadPool*>(pool_));
  main->Release();
  EXPECT_EQ(main->QueryInterface(OMU_UUID_OF(omu::IShutdown), &out), omu::sOk);
  EXPECT_EQ(out, static_cast<omu::IShutdown*>(pool_));
  main->Release();
  EXPECT_EQ(main->QueryInterface(OMU_UUID_OF(omu::IThreadPool1Construct), &out), omu::sOk);
  main->Release();
  EXPECT_EQ(main->QueryInterface(OMU_UUID_OF(omu::ITimer), &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ThreadPoolTest, ManyProducersAndWorkers) {
  ThreadPoolParams params = Params(0, 8);
  Make(&params);
  Task task;
  std::vector<std::thread> producers;
  for (int p = 0; p < 8; ++p) {
    producers.emplace_back([&] {
      // i % 3 spreads the adds over three priorities, so the producers meet in the same queues as
      // well as in different ones.
      for (int i = 0; i < 500; ++i) EXPECT_EQ(pool_->AddTask(&task, i % 3), omu::sOk);
    });
  }
  // The producers are joined before WaitIdle, since the pool can become idle for a moment between
  // two adds.
  for (auto& producer : producers) producer.join();
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  // 8 producers times 500 adds.
  EXPECT_EQ(task.runs(), 4000);
  EXPECT_EQ(task.refs(), 0);
}

// Adds count tasks one at a time, each soon after the one before has run:
// pause(r) waits a moment that the pseudo-random r picks.
void AddEachAfterTheLastRan(ThreadPool* pool, Task& task, int count, void (*pause)(unsigned)) {
  // A fixed seed makes the sequence of pauses the same in every run.
  unsigned random = 7;
  for (int i = 1; i <= count; ++i) {
    ASSERT_EQ(pool->AddTask(&task, 0), omu::sOk);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls the run count and not WaitIdle, so that the next task is added while the worker is
    // still on its way to its park.
    while (task.runs() < i) {
      // A task that is queued without waking a worker would leave this loop spinning. The deadline
      // turns that into a failure that names the task.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "task " << i << " was left behind";
      std::this_thread::yield();
    }
    // A linear congruential step whose unsigned overflow wraps by definition. The shift passes on
    // the upper 16 bits, 0 to 65535, which vary better than the low ones.
    random = random * 1103515245u + 12345u;
    pause(random >> 16);
  }
  ASSERT_EQ(pool->WaitIdle(), omu::sOk);
  EXPECT_EQ(task.refs(), 0);
}

// Busy-waits with the x86 pause instruction, for delays much shorter than a sleep can give.
void Spin(unsigned pauses) {
  for (; pauses > 0; --pauses) __builtin_ia32_pause();
}

// The minimum of 1 keeps the worker alive, so this aims at the moment between its last look at the
// queue and its sleep. A wake-up lost there would leave the task behind.
TEST_F(ThreadPoolTest, TaskAddedWhileTheOnlyWorkerGoesIdleRuns) {
  ThreadPoolParams params = Params(1, 1, 0xFFFFFFFFu, 0);
  Make(&params);
  Task task;
  // Each task arrives at a varying moment of the worker's way to its park.
  AddEachAfterTheLastRan(pool_, task, 50000, [](unsigned random) { Spin(random % 2048); });
}

// With a minimum of 0 the worker may end after 1 ms, so an add can also fall between its decision
// to leave and its exit. The pool must then start another worker.
TEST_F(ThreadPoolTest, TaskAddedWhileTheOnlyWorkerEndsOnItsIdleTimeoutRuns) {
  ThreadPoolParams params = Params(0, 1, 0xFFFFFFFFu, 1);
  Make(&params);
  Task task;
  // Each task arrives at a varying moment of the worker's way to its park, of
  // its park of 1 ms, or after it has ended.
  AddEachAfterTheLastRan(pool_, task, 2000, [](unsigned random) {
    // Gives 0 to 1499. Values below 500 spin for up to 1996 pauses, and the rest sleep for 500 to
    // 1499 microseconds, on both sides of the 1 ms timeout.
    const unsigned wait = random % 1500;
    if (wait < 500) {
      Spin(wait * 4);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(wait));
    }
  });
}

// AddTask has two permitted outcomes during a stop: sOk, and the task runs before Shutdown
// returns, or errInvalidState, and it does not run.
TEST_F(ThreadPoolTest, TasksAddedWhileShutdownRunsEitherRunOrAreRefused) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ThreadPoolParams params = Params(2, 2);
    ThreadPool* pool = env_.MakePool(&params);
    Task task;
    std::atomic<long> accepted{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
      producers.emplace_back([&] {
        // At most 4 times 200000 adds, 800000 in all, which stays below the task limit of
        // 0x1000000, so no refusal for a full queue is expected.
        for (int i = 0; i < 200000; ++i) {
          const omu::result_t added = pool->AddTask(&task, i % 2);
          if (added == omu::errInvalidState) return;
          EXPECT_EQ(added, omu::sOk);
          ++accepted;
        }
      });
    }
    ASSERT_TRUE(task.WaitRuns(100, 20s));
    EXPECT_EQ(pool->Shutdown(), omu::sOk);
    // Taken as soon as Shutdown returns, while producers may still be calling AddTask, so a task
    // that ran late would show as a difference below.
    const long ranByShutdown = task.runs();
    for (auto& producer : producers) producer.join();
    EXPECT_EQ(task.runs(), ranByShutdown) << "nothing runs once Shutdown has returned";
    // Compared only after the joins, because a producer raises accepted after AddTask has
    // returned, which can be later than the task's run and even than the end of Shutdown.
    EXPECT_EQ(ranByShutdown, accepted.load()) << "every accepted task ran";
    static_cast<IThreadPool*>(pool)->Release();
    EXPECT_EQ(task.refs(), 0);
  }
}

}  // namespace
