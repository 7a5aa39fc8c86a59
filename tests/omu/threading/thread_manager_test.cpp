/*
 * Drives a thread manager, the thread providers it hands out and its second kind of pool through
 * start, refusal, cancellation and stop. The first fixture builds a bare manager on a test
 * locator, and the later ones take a ready manager from ThreadingEnv and create providers and
 * pools through it. Most tests hold workers inside a Task that waits on a Gate, act while they are
 * held, then open the gate and compare run and reference counts. Task and Gate objects live on the
 * test's stack, so the workers have to be finished with them before the test body returns. A
 * reference count of 0 at the end shows that a task was let go.
 */
#include "omu/threading/thread_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "omu/threading/thread_pool2.h"
#include "omu/threading/thread_provider.h"
#include "thread_exits.h"
#include "threading_fixture.h"

namespace {

using namespace threading_test;
using omu::IThreadManager;
using omu::threadpool::ThreadManager;

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns a pointer. The caller owns the one reference and gives it back through
// EndManager or its own Release.
ThreadManager* MakeManager(omu::IServiceLocator* locator) {
  ThreadManager* manager = nullptr;
  EXPECT_EQ((omu::Object<ThreadManager, omu::LocatorObjectFactory>::CreateInstance(locator, &manager)),
            omu::sOk);
  return manager;
}

// Shutdown comes first so that the threads are joined before the reference goes. The cast picks
// the interface through which Release is called, as the manager has several interface bases.
void EndManager(ThreadManager* manager) {
  EXPECT_EQ(manager->Shutdown(), omu::sOk);
  static_cast<IThreadManager*>(manager)->Release();
}

class ThreadManagerTest : public ::testing::Test {
 protected:
  // Declared before the locator, which keeps company with their addresses: members are built in
  // this order and destroyed in reverse, so both outlive it.
  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer tracer_;
  test_support::ServiceMapLocator locator_{&allocator_, &tracer_};
};

TEST_F(ThreadManagerTest, RefusesWorkBeforeConstructAndTooManyThreads) {
  ThreadManager* manager = MakeManager(&locator_);
  Task task;
  // A manager without Construct has no room for threads, so it answers like a full one and not
  // with a separate "not initialised" code.
  EXPECT_EQ(manager->StartThread(&task), omu::errInsufficientResources);
  // 0x1000001 is 2^24 + 1 threads, which Construct has to refuse. The manager therefore stays
  // unconstructed for the rest of the test.
  omu::ThreadManagerSettings settings{0x1000001, 0};
  EXPECT_EQ(manager->Construct(&settings), omu::errInsufficientResources);
  EXPECT_EQ(manager->Construct(nullptr), omu::errInvalidArgument);
  // The null check comes before the capacity check: this manager would refuse a valid task with
  // errInsufficientResources, yet null still gives errInvalidArgument.
  EXPECT_EQ(manager->StartThread(nullptr), omu::errInvalidArgument);
  EndManager(manager);
  // Refused starts must not leave a reference behind on the task.
  EXPECT_EQ(task.refs(), 0);
}

// Fills both threads, checks that a third runnable is refused, then runs six short ones and counts
// the distinct thread ids they saw.
TEST_F(ThreadManagerTest, MaximumThreadsBoundsTheRunnablesAndParkedThreadsAreReused) {
  ThreadManager* manager = MakeManager(&locator_);
  // Parked threads wait for work longer than the test runs.
  omu::ThreadManagerSettings settings{2, test_support::kPatienceMs};
  ASSERT_EQ(manager->Construct(&settings), omu::sOk);
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  Task recorder([&] {
    std::lock_guard<std::mutex> lock(mutex);
    threads.push_back(std::this_thread::get_id());
  });
  ASSERT_EQ(manager->StartThread(&blocker), omu::sOk);
  ASSERT_EQ(manager->StartThread(&blocker), omu::sOk);
  // Both threads must be inside the gate before the next start, so that the refusal below comes
  // from two busy threads.
  ASSERT_TRUE(blocker.WaitStarted(2));
  EXPECT_EQ(manager->StartThread(&recorder), omu::errInsufficientResources);
  gate.Open();
  ASSERT_TRUE(blocker.WaitRuns(2));
  // Both threads park; the next runnables reuse them.
  ASSERT_TRUE(Eventually([&] { return omu::Succeeded(manager->StartThread(&recorder)); }));
  ASSERT_TRUE(recorder.WaitRuns(1));
  for (int i = 0; i < 5; ++i) {
    // Retried because the run count can rise before the thread is parked again. Until then the
    // manager may still see both places taken and refuse.
    ASSERT_TRUE(Eventually([&] { return omu::Succeeded(manager->StartThread(&recorder)); }));
    // The recorder has run once before the loop, so pass i waits for 1 + (i + 1) runs: 2 when i is
    // 0, and 6 when i is 4.
    ASSERT_TRUE(recorder.WaitRuns(2 + i));
  }
  // Stopping the manager first lets the vector be read below without its mutex, since no recorder
  // can still be writing.
  EndManager(manager);
  std::sort(threads.begin(), threads.end());
  // std::unique only removes neighbouring duplicates, hence the sort. Six ids were recorded, and
  // what is left may be one or two, as either parked thread can take a runnable.
  EXPECT_LE(std::unique(threads.begin(), threads.end()) - threads.begin(), 2);
  EXPECT_EQ(recorder.refs(), 0);
}

// Eight threads enrol in ThreadExits, whose clean-up lingers 20 ms, so a Shutdown that returned
// without joining them would still find some running.
TEST_F(ThreadManagerTest, ShutdownJoinsEveryThreadAndRefusesLaterWork) {
  ThreadManager* manager = MakeManager(&locator_);
  omu::ThreadManagerSettings settings{8, 10};
  ASSERT_EQ(manager->Construct(&settings), omu::sOk);
  Task task([] {
    ThreadExits::Enrol();
    std::this_thread::sleep_for(2ms);
  });
  // Eight starts match the limit of eight threads, so none is refused even if no thread has become
  // free yet.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(manager->StartThread(&task), omu::sOk);
  ASSERT_TRUE(task.WaitRuns(8));
  // The idle timeout is 10 ms and a leaving thread lingers another 20 ms, so Shutdown can meet
  // threads that are already on their way out as well as ones that are gone.
  std::this_thread::sleep_for(30ms);  // some threads end on their idle timeout
  EXPECT_EQ(manager->Shutdown(), omu::sOk);
  // Guards the next check, which would hold trivially if no thread had enrolled. The counts belong
  // to the whole process, so no exact number is expected.
  EXPECT_GT(ThreadExits::Enrolled(), 0);
  EXPECT_EQ(ThreadExits::Running(), 0);
  EXPECT_EQ(manager->StartThread(&task), omu::errInsufficientResources);
  // A second Shutdown is harmless and reports success, which is why EndManager may also be used
  // after an earlier one.
  EXPECT_EQ(manager->Shutdown(), omu::sOk);
  static_cast<IThreadManager*>(manager)->Release();
  EXPECT_EQ(task.refs(), 0);
}

// A thread that joined itself would wait for ever, so Shutdown has to recognise its own threads
// and return an error instead.
TEST_F(ThreadManagerTest, ShutdownFromOneOfItsThreadsIsRefused) {
  ThreadManager* manager = MakeManager(&locator_);
  omu::ThreadManagerSettings settings{2, 1000};
  ASSERT_EQ(manager->Construct(&settings), omu::sOk);
  std::atomic<omu::result_t> inside{0};
  Task task([&] { inside = manager->Shutdown(); });
  ASSERT_EQ(manager->StartThread(&task), omu::sOk);
  // The result is stored inside the task, so it may be read only after the run has been counted.
  ASSERT_TRUE(task.WaitRuns(1));
  EXPECT_EQ(inside.load(), omu::errInvalidState);
  EXPECT_TRUE(tracer_.HasMessageContaining("ThreadManager::Shutdown"));
  // Expects a successful Shutdown from outside, which shows that the refused one left the manager
  // able to stop normally.
  EndManager(manager);
}

TEST_F(ThreadManagerTest, AnswersItsFourFaces) {
  ThreadManager* manager = MakeManager(&locator_);
  IThreadManager* main = manager;
  void* out = nullptr;
  // Id 0 and the provider's id are answered with the same pointer as IThreadManager, so a caller
  // may compare these pointers for identity.
  const omu::uint32 first[] = {0, OMU_UUID_OF(IThreadManager), OMU_UUID_OF(omu::IThreadProvider)};
  for (omu::uint32 iid : first) {
    ASSERT_EQ(main->QueryInterface(iid, &out), omu::sOk);
    EXPECT_EQ(out, static_cast<IThreadManager*>(manager));
    // Every successful query adds a reference. All faces share one count, so it can be given back
    // through main whichever pointer came out.
    main->Release();
  }
  ASSERT_EQ(main->QueryInterface(OMU_UUID_OF(omu::IThreadPoolFactory), &out), omu::sOk);
  EXPECT_EQ(out, static_cast<omu::IThreadPoolFactory*>(manager));
  main->Release();
  ASSERT_EQ(main->QueryInterface(OMU_UUID_OF(omu::IThreadManagerConstruct), &out), omu::sOk);
  main->Release();
  ASSERT_EQ(main->QueryInterface(OMU_UUID_OF(omu::IShutdown), &out), omu::sOk);
  main->Release();
  EXPECT_EQ(main->QueryInterface(OMU_UUID_OF(omu::IThreadPool), &out), omu::errNoInterface);
  // out still held the IShutdown pointer, so this proves that a failed query clears it.
  EXPECT_EQ(out, nullptr);
  EndManager(manager);
}

// Builds the provider directly, not through a manager, so that its parent can be one that fails
// after a set number of starts.
TEST_F(ThreadManagerTest, ProviderInitReportsAChainStartThatFailed) {
  FlakyProvider parent(1);
  omu::threadpool::ThreadProvider* provider = nullptr;
  ASSERT_EQ((omu::Object<omu::threadpool::ThreadProvider, omu::SelfDestroyObjectFactory>::CreateInstance(
                &locator_, &provider)),
            omu::sOk);
  // The first of three workers starts, the second start fails: two never run.
  EXPECT_EQ(provider->Init(&parent, nullptr, 3, false), omu::errInsufficientResources);
  // One start that worked and one that failed: Init gives up there and does not try the third
  // worker.
  EXPECT_EQ(parent.calls(), 2);
  // Init failed but one worker is running on the parent, so the provider must still be stopped
  // before its release.
  EXPECT_EQ(provider->Shutdown(), omu::sOk);
  static_cast<omu::IThreadProvider*>(provider)->Release();
}

// The error tells the two cases apart: errOutOfMemory when no minimum worker started,
// errInsufficientResources when one of the two did.
TEST_F(ThreadManagerTest, Pool2InitReportsAMinimumWorkerThatFailedToStart) {
  FlakyProvider parent(0);
  omu::threadpool::ThreadPool2* pool = nullptr;
  ASSERT_EQ((omu::Object<omu::threadpool::ThreadPool2, omu::SelfDestroyObjectFactory>::CreateInstance(
                &locator_, &pool)),
            omu::sOk);
  omu::ThreadPoolSettings settings{2, 4, 10, 0, false};
  EXPECT_EQ(pool->Init(&parent, nullptr, nullptr, &settings), omu::errOutOfMemory);
  // With no worker started there is nothing to stop, so the release alone ends this pool.
  static_cast<omu::IThreadPool2*>(pool)->Release();

  FlakyProvider half(1);
  ASSERT_EQ((omu::Object<omu::threadpool::ThreadPool2, omu::SelfDestroyObjectFactory>::CreateInstance(
                &locator_, &pool)),
            omu::sOk);
  EXPECT_EQ(pool->Init(&half, nullptr, nullptr, &settings), omu::errInsufficientResources);
  // Here one worker did start and has to be ended while its parent, a local of this test, still
  // exists.
  EXPECT_EQ(pool->Shutdown(), omu::sOk);
  static_cast<omu::IThreadPool2*>(pool)->Release();
}

class ManagedPoolsTest : public ::testing::Test {
 protected:
  ThreadingEnv env_;
};

// Releases the provider while four workers are blocked and a fifth runnable is waiting, and
// expects all of them still to run.
TEST_F(ManagedPoolsTest, ProviderRunsRunnablesAndGoesAfterItsLastRelease) {
  omu::IThreadProvider* provider = nullptr;
  ASSERT_EQ(env_.manager->CreateThreadProvider(2, false, &provider), omu::sOk);
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  Task task;
  // Four blockers go to a provider created with a count of 2 and all of them start, so that count
  // does not cap the workers.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(provider->StartThread(&blocker), omu::sOk);
  ASSERT_TRUE(blocker.WaitStarted(4)) << "busy workers make room for more";
  ASSERT_EQ(provider->StartThread(&task), omu::sOk);
  // The gate is still shut, so a last Release that waited for the workers would hang here.
  EXPECT_EQ(provider->Release(), 0u) << "returns at once";
  gate.Open();
  EXPECT_TRUE(blocker.WaitRuns(4));
  EXPECT_TRUE(task.WaitRuns(1));
  // No Shutdown was called, so nothing else says when the workers have let go of the two stack
  // tasks. The test waits for that before they go out of scope.
  EXPECT_TRUE(Eventually([&] { return task.refs() == 0 && blocker.refs() == 0; }));
  EXPECT_EQ(env_.manager->CreateThreadProvider(0x1000001, false, &provider),
            omu::errInsufficientResources);
  EXPECT_EQ(env_.manager->CreateThreadProvider(1, false, nullptr), omu::errInvalidArgument);
}

TEST_F(ManagedPoolsTest, ProviderAfterShutdownRefusesWork) {
  omu::IThreadProvider* provider = nullptr;
  ASSERT_EQ(env_.manager->CreateThreadProvider(1, true, &provider), omu::sOk);
  omu::IShutdown* shutdown = nullptr;
  ASSERT_EQ(provider->QueryInterface(OMU_UUID_OF(omu::IShutdown), reinterpret_cast<void**>(&shutdown)),
            omu::sOk);
  EXPECT_EQ(shutdown->Shutdown(), omu::sOk);
  shutdown->Release();
  Task task;
  // A stopped provider reports errInsufficientResources, unlike the pools, which answer
  // errInvalidState after a stop.
  EXPECT_EQ(provider->StartThread(&task), omu::errInsufficientResources);
  provider->Release();
}

// TearDown stops the pool after the test body has ended, when the body's Task and Gate objects are
// already gone. A test should therefore let its tasks finish first, usually with WaitIdle.
class Pool2Test : public ManagedPoolsTest {
 protected:
  omu::IThreadPool2* Make(omu::ThreadPoolSettings settings, omu::IThreadPoolContext* context = nullptr) {
    EXPECT_EQ(env_.manager->CreateThreadPool(&settings, context, &pool_), omu::sOk);
    return pool_;
  }
  void TearDown() override {
    // Tests that only check refused settings never call Make and leave nothing to stop.
    if (!pool_) return;
    omu::IShutdown* shutdown = nullptr;
    pool_->QueryInterface(OMU_UUID_OF(omu::IShutdown), reinterpret_cast<void**>(&shutdown));
    shutdown->Shutdown();
    shutdown->Release();
    pool_->Release();
  }
  omu::IThreadPool2* pool_ = nullptr;
};

// The idle timeout is a minute, so a Release that left parked workers to time out would stall the
// test. Each round is meant to catch the workers at a different point.
TEST_F(ManagedPoolsTest, Pool2ReleasedWhileItsWorkersGoIdleWaitsForThemFirst) {
  Task task;
  for (int round = 0; round < 50; ++round) {
    omu::ThreadPoolSettings settings{2, 2, 16, 60000, false};
    omu::IThreadPool2* pool = nullptr;
    ASSERT_EQ(env_.manager->CreateThreadPool(&settings, nullptr, &pool), omu::sOk);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(pool->AddTask(&task, nullptr), omu::sOk);
    // The last Release, without Shutdown, while the workers head for their park.
    EXPECT_EQ(pool->Release(), 0u);
  }
  // 50 rounds of 4 tasks. Nothing waits between the last Release and this check, so Release itself
  // must have let the queued tasks run.
  EXPECT_EQ(task.runs(), 200);
  EXPECT_EQ(task.refs(), 0);
}

// Races four producers, a canceller and a stopper against each other, then checks that no task
// reference or counter unit was lost or returned twice.
TEST_F(ManagedPoolsTest, Pool2TasksAddedWhileItStopsAndCancelsAreSettledOnce) {
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    omu::ThreadPoolSettings settings{2, 2, 100000, 0, false};
    omu::IThreadPool2* pool = nullptr;
    ASSERT_EQ(env_.manager->CreateThreadPool(&settings, nullptr, &pool), omu::sOk);
    omu::IShutdown* shutdown = nullptr;
    ASSERT_EQ(pool->QueryInterface(OMU_UUID_OF(omu::IShutdown), reinterpret_cast<void**>(&shutdown)),
              omu::sOk);
    Gate gate;
    Task blocker([&] { gate.Pass(); });
    Task task;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(pool->AddTask(&blocker, nullptr), omu::sOk);
    ASSERT_TRUE(blocker.WaitStarted(2));
    // Both workers are busy, so producers queue without the pool's lock while
    // the pool is told to stop and its pending tasks are cancelled.
    std::atomic<long> accepted{0};
    std::atomic<bool> producing{true};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
      producers.emplace_back([&] {
        for (int i = 0; i < 200000; ++i) {
          const omu::result_t added = pool->AddTask(&task, nullptr);
          if (added == omu::errInvalidState) return;
          // A full queue is expected for a while: the producer yields so that the canceller can
          // empty it. The attempt still uses up one pass of the loop.
          if (added == omu::errInsufficientResources) {
            std::this_thread::yield();
            continue;
          }
          EXPECT_EQ(added, omu::sOk);
          ++accepted;
        }
      });
    }
    std::thread canceller([&] {
      while (producing.load()) pool->CancelAll();
    });
    // Enough tasks must have gone in for the stop to land in the middle of live traffic.
    ASSERT_TRUE(Eventually([&] { return accepted.load() >= 1000; }, 20s));
    // Shutdown needs its own thread: it waits for the two workers, and the gate that frees them is
    // opened further down.
    std::thread stopper([&] { shutdown->Shutdown(); });
    // The producers leave once they see errInvalidState, so after these joins no further task can
    // be queued.
    for (auto& producer : producers) producer.join();
    producing = false;
    canceller.join();
    gate.Open();
    stopper.join();
    EXPECT_EQ(pool->AddTask(&task, nullptr), omu::errInvalidState)
        << "every task settled while stopping gave its counter unit back once";
    shutdown->Release();
    pool->Release();
    EXPECT_EQ(task.refs(), 0);
    EXPECT_EQ(blocker.runs(), 2);
  }
}

TEST_F(Pool2Test, InvalidSettingsAreRefused) {
  // In order: a maximum of zero, a minimum above the maximum, too many threads, and too long a
  // queue. A queue length of 0xFFFFFFFF is nevertheless accepted, as the ordering test below
  // shows.
  const omu::ThreadPoolSettings cases[] = {
      {0, 0, 10, 0, false}, {5, 4, 10, 0, false}, {0, 0x1000001, 10, 0, false}, {0, 4, 0x1000001, 0, false}};
  for (const auto& settings : cases) {
    omu::IThreadPool2* pool = nullptr;
    EXPECT_EQ(env_.manager->CreateThreadPool(&settings, nullptr, &pool), omu::errInvalidArgument);
    EXPECT_EQ(pool, nullptr);
  }
  omu::IThreadPool2* pool = nullptr;
  EXPECT_EQ(env_.manager->CreateThreadPool(nullptr, nullptr, &pool), omu::errInvalidArgument);
  EXPECT_EQ(env_.manager->CreateThreadPool(&cases[0], nullptr, nullptr), omu::errInvalidArgument);
}

// One worker at most, so the tasks run one after another and the recorded order is the order in
// which the pool took them.
TEST_F(Pool2Test, RunsTasksInTheOrderTheyWereAdded) {
  Make({0, 1, 0xFFFFFFFFu, 0, false});
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::unique_ptr<Task>> tasks;
  for (int i = 0; i < 10; ++i) {
    // The index is captured by value because the loop variable changes. unique_ptr keeps each Task
    // at a fixed address while the vector grows.
    tasks.push_back(std::make_unique<Task>([&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
    }));
  }
  for (auto& task : tasks) ASSERT_EQ(pool_->AddTask(task.get(), nullptr), omu::sOk);
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_THAT(order, ::testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9));
}

TEST_F(Pool2Test, WaitingInitReturnsAfterTheMinimumWorkersStarted) {
  Make({3, 4, 10, 1000, false});
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  // Three workers stand parked already: three blockers start at once.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pool_->AddTask(&blocker, nullptr), omu::sOk);
  EXPECT_TRUE(blocker.WaitStarted(3));
  gate.Open();
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
}

// With a single worker held by the blocker, the second task is sure to be pending while both
// handles are tried.
TEST_F(Pool2Test, HandlesWaitForAndCancelTheirTask) {
  Make({0, 1, 10, 0, false});
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  Task task;
  omu::IAsyncOperationController* running = nullptr;
  omu::IAsyncOperationController* pending = nullptr;
  ASSERT_EQ(pool_->AddTask(&blocker, &running), omu::sOk);
  ASSERT_TRUE(blocker.WaitStarted(1));
  ASSERT_EQ(pool_->AddTask(&task, &pending), omu::sOk);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->Cancel(), omu::errInvalidState);
  // A timeout of 0 makes this a poll: the blocker is still running, so the call times out at once.
  EXPECT_EQ(running->WaitFor(0), omu::errOperationTimeout);
  EXPECT_EQ(pending->Cancel(), omu::sOk);
  // Cancelling again succeeds, and Wait on the cancelled task returns although the only worker is
  // still blocked.
  EXPECT_EQ(pending->Cancel(), omu::sOk);
  EXPECT_EQ(pending->Wait(), omu::sOk);
  gate.Open();
  EXPECT_EQ(running->Wait(), omu::sOk);
  EXPECT_EQ(blocker.runs(), 1);
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(task.runs(), 0);
  running->Release();
  pending->Release();
  EXPECT_EQ(pool_->AddTask(nullptr, nullptr), omu::errInvalidArgument);
}

TEST_F(Pool2Test, CancelAllDropsPendingTasks) {
  Make({0, 1, 10, 0, false});
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  Task task;
  ASSERT_EQ(pool_->AddTask(&blocker, nullptr), omu::sOk);
  ASSERT_TRUE(blocker.WaitStarted(1));
  for (int i = 0; i < 4; ++i) ASSERT_EQ(pool_->AddTask(&task, nullptr), omu::sOk);
  EXPECT_EQ(pool_->CancelAll(), omu::sOk);
  // Checked before the gate opens, so CancelAll itself must have dropped the references, not a
  // worker that came to the tasks later.
  EXPECT_EQ(task.refs(), 0);
  gate.Open();
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(task.runs(), 0);
}

TEST_F(Pool2Test, QueueLimitIsEnforced) {
  // One worker and a queue of 2 hold three tasks: one running and two waiting. The fourth is
  // refused.
  Make({1, 1, 2, 0, false});
  Gate gate;
  Task blocker([&] { gate.Pass(); });
  ASSERT_EQ(pool_->AddTask(&blocker, nullptr), omu::sOk);
  ASSERT_TRUE(blocker.WaitStarted(1));
  ASSERT_EQ(pool_->AddTask(&blocker, nullptr), omu::sOk);
  ASSERT_EQ(pool_->AddTask(&blocker, nullptr), omu::sOk);
  // A non-null starting value that is not dereferenced. It lets the test see that a refused
  // AddTask writes null to the handle.
  omu::IAsyncOperationController* handle = reinterpret_cast<omu::IAsyncOperationController*>(1);
  EXPECT_EQ(pool_->AddTask(&blocker, &handle), omu::errInsufficientResources);
  EXPECT_EQ(handle, nullptr);
  gate.Open();
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(blocker.runs(), 3);
}

// The minimum is 0, so the pool can be created although no thread may start. The first task then
// has no worker, and AddTask must take it back out, or WaitIdle would wait for it.
TEST(Pool2WithoutThreads, TaskThatNoWorkerCanTakeIsRefusedAndNotWaitedFor) {
  ThreadingEnv env(0);
  omu::IThreadPool2* pool = nullptr;
  omu::ThreadPoolSettings settings{0, 2, 10, 0, false};
  ASSERT_EQ(env.manager->CreateThreadPool(&settings, nullptr, &pool), omu::sOk);
  Task task;
  omu::IAsyncOperationController* handle = nullptr;
  EXPECT_EQ(pool->AddTask(&task, &handle), omu::errInsufficientResources);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(pool->WaitIdle(), omu::sOk) << "returns at once";
  EXPECT_EQ(task.refs(), 0);
  pool->Release();
}

// The calling task is itself unfinished work, so an idle wait from inside it could not end. It is
// refused even though the pool may have a second worker.
TEST_F(Pool2Test, WaitIdleFromItsOwnTaskIsRefused) {
  Make({0, 2, 10, 0, false});
  std::atomic<omu::result_t> inside{0};
  Task task([&] { inside = pool_->WaitIdle(); });
  ASSERT_EQ(pool_->AddTask(&task, nullptr), omu::sOk);
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(inside.load(), omu::errInvalidState);
}

}  // namespace
