#include "omu/threading/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/eventually.h"
#include "support/test_clock.h"
#include "threading_fixture.h"
#include "win32/clock.h"

namespace {

using namespace threading_test;
using omu::services::Timer;

// A timer over a pool of the environment's thread manager. The counter is a
// test clock: nothing is due until the test moves it.
class TimerTest : public ::testing::Test {
 protected:
  // The pool must be in the locator before the timer is created; without it creation fails with
  // errNoInterface.
  TimerTest() {
    pool_ = env_.MakePool();
    env_.locator.Set(OMU_UUID_OF(omu::IThreadPool), static_cast<omu::IThreadPool*>(pool_));
    EXPECT_EQ((omu::Object<Timer, omu::LocatorObjectFactory>::CreateInstance(&env_.locator, &timer_)),
              omu::sOk);
  }
  // The timer goes first, while its pool still runs. The environment is a member, so its thread
  // manager outlives the pool ended here.
  ~TimerTest() override {
    static_cast<omu::ITimer*>(timer_)->Release();
    env_.locator.Set(OMU_UUID_OF(omu::IThreadPool), nullptr);
    EndPool(pool_);
  }

  // Moves the counter and gives the timer thread (which sleeps by real time
  // until its next due entry) a moment to see it.
  void Advance(int milliseconds) { clock_.AdvanceMilliseconds(milliseconds); }
  // No run comes within a short real wait.
  static bool StaysAt(const Task& task, int runs) {
    // Absence can only be checked for a while: a wrong run that comes later than 30 ms goes
    // unnoticed.
    std::this_thread::sleep_for(30ms);
    return task.runs() == runs;
  }

  // The timer thread lets go of a fired one-shot entry after it handed the run
  // to the pool, so a test whose task is about to go out of scope waits for that.
  static bool Released(const Task& task) {
    return test_support::Eventually([&] { return task.refs() == 0; });
  }

  // Declared first, so it exists before the environment is built and is destroyed after it.
  test_support::TestClock clock_;
  ThreadingEnv env_;
  omu::services::ThreadPool* pool_ = nullptr;
  Timer* timer_ = nullptr;
};

TEST_F(TimerTest, OneShotWithoutDelayFiresOnce) {
  Task task;
  ASSERT_EQ(timer_->StartOnce(&task, 0), omu::sOk);
  ASSERT_TRUE(task.WaitRuns(1));
  Advance(1000);
  EXPECT_TRUE(StaysAt(task, 1));
  EXPECT_EQ(timer_->Cancel(&task), omu::sFalse) << "the entry is gone after its firing";
}

TEST_F(TimerTest, OneShotFiresOnlyOnceItIsDue) {
  Task task;
  ASSERT_EQ(timer_->StartOnce(&task, 20), omu::sOk);
  EXPECT_TRUE(StaysAt(task, 0));
  Advance(20);
  ASSERT_TRUE(task.WaitRuns(1));
  Advance(100);
  EXPECT_TRUE(StaysAt(task, 1));
  EXPECT_TRUE(Released(task));
}

TEST_F(TimerTest, PeriodicFiresEachPeriodUntilCancelled) {
  Task task;
  ASSERT_EQ(timer_->StartPeriodic(&task, 10), omu::sOk);
  for (int i = 1; i <= 3; ++i) {
    Advance(10);
    ASSERT_TRUE(task.WaitRuns(i)) << i;
    // A run is counted before Run returns, so WaitRuns alone may leave the task busy, and a firing
    // that meets a busy task is skipped.
    ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  }
  EXPECT_EQ(timer_->Cancel(&task), omu::sOk);
  EXPECT_EQ(timer_->Cancel(&task), omu::sFalse);
  Advance(10);
  EXPECT_TRUE(StaysAt(task, 3));
  // With the pool idle and the entry cancelled, neither may still hold a reference.
  EXPECT_EQ(task.refs(), 0);
}

TEST_F(TimerTest, PeriodicForStopsAfterItsDuration) {
  Task task;
  ASSERT_EQ(timer_->StartPeriodicFor(&task, 10, 30), omu::sOk);
  // The firings fall at 10, 20 and 30 ms; the one exactly at the end of the duration still counts,
  // the one at 40 ms does not.
  for (int i = 1; i <= 3; ++i) {
    Advance(10);
    ASSERT_TRUE(task.WaitRuns(i)) << i;
    ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  }
  Advance(10);
  EXPECT_TRUE(StaysAt(task, 3));
  EXPECT_EQ(timer_->Cancel(&task), omu::sFalse);
}

TEST_F(TimerTest, DurationsThatEndBeforeTheSecondFiringFireOnce) {
  // Duration 0 is a one-shot; a duration shorter than the period must not
  // wrap around into a far-away end.
  const omu::uint32 durations[] = {0, 1, 5};
  for (omu::uint32 duration : durations) {
    Task task;
    ASSERT_EQ(timer_->StartPeriodicFor(&task, 10, duration), omu::sOk);
    Advance(10);
    ASSERT_TRUE(task.WaitRuns(1)) << duration;
    ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
    Advance(10);
    EXPECT_TRUE(StaysAt(task, 1)) << duration;
    // The task dies at the end of each round, so the timer must have dropped its entry by now.
    EXPECT_EQ(timer_->Cancel(&task), omu::sFalse) << duration;
  }
}

TEST_F(TimerTest, RepeatingWithoutAPeriodIsRefused) {
  Task task;
  EXPECT_EQ(timer_->StartPeriodic(&task, 0), omu::errInvalidArgument);
  EXPECT_EQ(timer_->StartPeriodicFor(&task, 0, 100), omu::errInvalidArgument);
  EXPECT_EQ(timer_->StartOnce(nullptr, 0), omu::errInvalidArgument);
  // A refused start leaves neither an entry nor a reference behind.
  EXPECT_EQ(timer_->Cancel(&task), omu::sFalse);
  EXPECT_EQ(task.refs(), 0);
}

TEST_F(TimerTest, FarAwayEntriesWaitAndLeaveNearerOnesOnTime) {
  // The wait until a due time about 49 days away does not fit the wait's
  // milliseconds unclamped.
  Task far;
  Task near;
  ASSERT_EQ(timer_->StartOnce(&far, 0xFFFFFFFFu), omu::sOk);
  ASSERT_EQ(timer_->StartPeriodic(&far, 0xFFFFFFFFu), omu::sOk);
  // Lets the timer thread settle into its long wait, so the nearer entry has to cut that wait
  // short.
  std::this_thread::sleep_for(10ms);
  ASSERT_EQ(timer_->StartOnce(&near, 5), omu::sOk);
  Advance(5);
  ASSERT_TRUE(near.WaitRuns(1));
  EXPECT_EQ(far.runs(), 0);
  // The task is a local while the timer lives until teardown, so its entry must go here.
  EXPECT_EQ(timer_->Cancel(&far), omu::sOk);
}

TEST_F(TimerTest, OneShotReplacesAPeriodicEntry) {
  Task task;
  ASSERT_EQ(timer_->StartPeriodic(&task, 10), omu::sOk);
  ASSERT_EQ(timer_->StartOnce(&task, 50), omu::sOk);
  Advance(10);
  EXPECT_TRUE(StaysAt(task, 0));
  Advance(40);
  ASSERT_TRUE(task.WaitRuns(1));
  Advance(50);
  EXPECT_TRUE(StaysAt(task, 1));
  EXPECT_TRUE(Released(task));
}

TEST_F(TimerTest, FiringWhileTheLastRunIsBusyIsSkipped) {
  Gate gate;
  Task task([&] { gate.Pass(); });
  ASSERT_EQ(timer_->StartPeriodic(&task, 10), omu::sOk);
  Advance(10);
  ASSERT_TRUE(task.WaitStarted(1));
  // Three more periods pass, at 20, 30 and 40 ms, while the first run is held at the gate. The
  // short sleeps let the timer thread see each one.
  for (int i = 0; i < 3; ++i) {
    Advance(10);
    std::this_thread::sleep_for(15ms);
  }
  // Plain Cancel does not wait: it returns although the run is still blocked.
  EXPECT_EQ(timer_->Cancel(&task), omu::sOk);
  gate.Open();
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(task.runs(), 1);
}

TEST_F(TimerTest, CancelAndWaitWaitsForARunningCallback) {
  Gate gate;
  Task task([&] { gate.Pass(); });
  ASSERT_EQ(timer_->StartOnce(&task, 0), omu::sOk);
  ASSERT_TRUE(task.WaitStarted(1));
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate.Open();
  });
  // The one-shot entry left at its firing, hence sFalse, yet the call must still wait. Returning
  // early would find the gate closed and no finished run.
  EXPECT_EQ(timer_->CancelAndWait(&task), omu::sFalse);
  EXPECT_EQ(task.runs(), 1);
  opener.join();
}

TEST_F(TimerTest, CancelAndWaitFromInsideItsOwnCallbackIsRefused) {
  std::atomic<omu::result_t> inside{0};
  Task* self = nullptr;
  Task task([&] { inside = timer_->CancelAndWait(self); });
  self = &task;
  ASSERT_EQ(timer_->StartOnce(&task, 0), omu::sOk);
  ASSERT_TRUE(task.WaitRuns(1));
  ASSERT_EQ(pool_->WaitIdle(), omu::sOk);
  EXPECT_EQ(inside.load(), omu::errInvalidState);
  EXPECT_TRUE(env_.tracer.HasMessageContaining("CancelAndWait"));
  EXPECT_TRUE(Released(task));
}

TEST_F(TimerTest, DestructionReleasesEveryCallback) {
  Task task;
  ASSERT_EQ(timer_->StartPeriodic(&task, 1000), omu::sOk);
  EXPECT_EQ(task.refs(), 1);
  static_cast<omu::ITimer*>(timer_)->Release();
  EXPECT_EQ(task.refs(), 0);
  // Gives the fixture's destructor a timer to release.
  ASSERT_EQ((omu::Object<Timer, omu::LocatorObjectFactory>::CreateInstance(&env_.locator, &timer_)),
            omu::sOk);
}

TEST(TimerConstruction, FailsWithoutAThreadPool) {
  test_support::CountingAllocator allocator;
  test_support::CapturingTracer tracer;
  test_support::ServiceMapLocator locator(&allocator, &tracer);
  Timer* timer = nullptr;
  EXPECT_EQ((omu::Object<Timer, omu::LocatorObjectFactory>::CreateInstance(&locator, &timer)),
            omu::errNoInterface);
  EXPECT_EQ(timer, nullptr);
  EXPECT_TRUE(tracer.HasMessageContaining("Can't locate thread pool service"));
  // A failed creation must give back every block it took.
  EXPECT_EQ(allocator.allocs(), allocator.frees());
}

// A timer over a pool of a thread environment of its own, on whatever clock
// is in place.
struct PooledTimer {
  PooledTimer() {
    pool = env.MakePool();
    env.locator.Set(OMU_UUID_OF(omu::IThreadPool), static_cast<omu::IThreadPool*>(pool));
    EXPECT_EQ((omu::Object<Timer, omu::LocatorObjectFactory>::CreateInstance(&env.locator, &timer)),
              omu::sOk);
  }
  ~PooledTimer() {
    if (timer) static_cast<omu::ITimer*>(timer)->Release();
    env.locator.Set(OMU_UUID_OF(omu::IThreadPool), nullptr);
    EndPool(pool);
  }

  ThreadingEnv env;
  omu::services::ThreadPool* pool = nullptr;
  Timer* timer = nullptr;
};

TEST(TimerRealClock, PeriodicTimerKeepsFiring) {
  Task task;
  PooledTimer timed;
  ASSERT_TRUE(timed.timer);
  ASSERT_EQ(timed.timer->StartPeriodic(&task, 5), omu::sOk);
  EXPECT_TRUE(task.WaitRuns(3));
}

// A counter that stands still and counts how often it is read, installed for
// its lifetime; in this test only the timer thread reads it.
std::atomic<LONGLONG> gStillCounter{1000000000};
std::atomic<int> gCounterReadings{0};
LONGLONG ReadStillCounter() {
  ++gCounterReadings;
  return gStillCounter.load();
}
struct StillCounter {
  StillCounter() : previous(zulplatform::SetClockHooks({&ReadStillCounter, nullptr})) {}
  ~StillCounter() { zulplatform::SetClockHooks(previous); }
  const zulplatform::ClockHooks previous;
};

// With its entry due half a millisecond ahead on a counter that stands still,
// the timer thread waits a whole millisecond between readings instead of
// spinning through the half millisecond, and fires once the entry is due. The
// bound is a lower one: a loaded machine only spaces the readings further.
TEST(TimerRealWait, WaitsOutTheLastMillisecondBeforeADueTime) {
  StillCounter counter;
  Task task;
  PooledTimer timed;
  ASSERT_TRUE(timed.timer);
  ASSERT_EQ(timed.timer->StartOnce(&task, 1), omu::sOk);
  gStillCounter += 500000;
  gCounterReadings = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(test_support::Eventually([] { return gCounterReadings.load() >= 20; }, std::chrono::seconds(60)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
  EXPECT_EQ(task.runs(), 0);
  gStillCounter += 500000;
  EXPECT_TRUE(task.WaitRuns(1, std::chrono::seconds(60)));
}

}  // namespace
