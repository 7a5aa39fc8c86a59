// The scheduler service on the test clock, with a hand-driven timer and pool.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "scheduler_fakes.h"
#include "scheduler_fixture.h"
#include "support/test_clock.h"
#include "support/test_time_zone.h"

namespace sched_test {
namespace {

// Runs the scheduler with time, timer wakes and pool threads all under the test's control. The
// fixture puts a fake timer and pool into the locator and creates the scheduler. A test then
// attaches receivers, sets schedules and moves the clock. Moving the clock delivers nothing by
// itself: a delivery needs a pump, a fired timer or, for an already due schedule, the SetSchedule
// call. In the pooled mode, the test must also run the queued tasks. Receivers record the calls
// that the tests check.
class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() {
    env.locator.Set(OMU_UUID_OF(ITimer), &timer);
    env.locator.Set(OMU_UUID_OF(IThreadPool), &pool);
    scheduler = env.Create();
  }
  ~SchedulerTest() override {
    // Create may have given no scheduler; teardown must still clear the locator then.
    if (scheduler) {
      scheduler->Shutdown();
      SchedulerEnv::Release(scheduler);
    }
    // The locator drops its pointers while both fakes are still alive.
    env.locator.Set(OMU_UUID_OF(ITimer), nullptr);
    env.locator.Set(OMU_UUID_OF(IThreadPool), nullptr);
  }

  // A tick is 100 ns, so 10000 ticks make the millisecond in which timer delays are given.
  void Advance(uint64 ticks) { clock.SetSystemTime(clock.SystemTime() + ticks); }
  // A count of 0 does not end the schedule after its first deliveries: the period test gets ten
  // from one.
  ScheduleHolder Seconds(uint32 period, uint32 count = 0, uint32 flags = 0) {
    SecondsSchedule s;
    s.periodInSeconds = period;
    s.executionCount = count;
    s.flags = flags;
    s.timeType = 1;
    return env.Make(s);
  }
  ScheduleHolder ExactAt(uint64 t) {
    ExactTimeSchedule s;
    s.exactTime = datetime_t::FromValue(t);
    return env.Make(s);
  }
  IScheduler* api() { return static_cast<IScheduler*>(scheduler); }
  // Receivers live as long as the fixture, so the scheduler may hold them to the end.
  Receiver& MakeReceiver(std::function<void(uint32)> body = {}, result_t result = sOk) {
    // The vector holds pointers, so a reference returned earlier stays valid when a later call
    // makes the vector grow.
    receivers.push_back(std::make_unique<Receiver>(std::move(body), result));
    return *receivers.back();
  }
  // Reads the row back through GetSchedules; an id the receiver does not have gives a default
  // datetime_t.
  datetime_t FireTime(const guid_t& receiver, uint32 id) {
    types::vector_t<ScheduleDescriptor> rows;
    scheduler->GetSchedules(receiver, rows);
    for (const ScheduleDescriptor& d : rows)
      if (d.scheduleId == id) return d.nextFireTime;
    return datetime_t();
  }

  // Members are destroyed in reverse order, so the receivers, declared first, outlive env and both
  // fakes.
  std::vector<std::unique_ptr<Receiver>> receivers;
  test_support::TestClock clock;
  test_support::TestTimeZone zone{"UTC0"};
  FakeTimer timer;
  FakePool pool;
  SchedulerEnv env;
  SchedulerImpl* scheduler = nullptr;
};

TEST_F(SchedulerTest, AnswersItsInterfacesOnly) {
  ASSERT_TRUE(scheduler);
  for (uint32 iid : {0u, OMU_UUID_OF(IScheduler), OMU_UUID_OF(ISchedulerConstruct), OMU_UUID_OF(ISchedulerSettings),
                     OMU_UUID_OF(IRunnable), OMU_UUID_OF(IProcessSchedule), OMU_UUID_OF(IScheduleConditionsChecker),
                     OMU_UUID_OF(IShutdown)}) {
    void* out = nullptr;
    EXPECT_EQ(api()->QueryInterface(iid, &out), sOk) << std::hex << iid;
    static_cast<IObject*>(out)->Release();
  }
  // Starts as non-null so that the check below proves that a failed query writes null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(api()->QueryInterface(0x12345678, &out), errNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST_F(SchedulerTest, PumpDeliversDueSchedulesOnTheCaller) {
  Receiver& receiver = MakeReceiver();
  ASSERT_EQ(api()->AttachReceiver(Guid(1), &receiver), sOk);
  ASSERT_EQ(api()->SetSchedule(Guid(1), 7, Seconds(60)), sOk);
  // The first delivery falls one full period after the schedule is set, so nothing is due yet.
  EXPECT_EQ(api()->PumpScheduleEvents(), sOk);
  EXPECT_EQ(receiver.Calls(7), 0);
  Advance(kMinute);
  EXPECT_EQ(api()->PumpScheduleEvents(), sOk);
  EXPECT_EQ(receiver.Calls(7), 1);
  EXPECT_EQ(FireTime(Guid(1), 7).GetValue(), clock.SystemTime() + kMinute);
  // Scheduling is off: nothing was timed.
  EXPECT_TRUE(timer.Delays().empty());
}

TEST_F(SchedulerTest, AlreadyDueScheduleIsDeliveredWhenSet) {
  Receiver& receiver = MakeReceiver();
  api()->AttachReceiver(Guid(1), &receiver);
  // Scheduling has not been started, yet the call itself delivers the overdue schedule before it
  // returns, without the timer.
  ASSERT_EQ(api()->SetSchedule(Guid(1), 1, ExactAt(clock.SystemTime() - kSecond)), sOk);
  EXPECT_EQ(receiver.Calls(1), 1);
  ASSERT_EQ(api()->SetSchedule(Guid(1), 2, ExactAt(clock.SystemTime() + kHour)), sOk);
  EXPECT_EQ(receiver.Calls(2), 0);
  EXPECT_TRUE(timer.Delays().empty());
}

TEST_F(SchedulerTest, TimerIsArmedForTheNearestAndADueTimeWaits100ms) {
  Receiver& receiver = MakeReceiver();
  api()->AttachReceiver(Guid(1), &receiver);
  api()->SetSchedule(Guid(1), 1, Seconds(60));
  ASSERT_EQ(api()->StartScheduling(), sOk);
  ASSERT_FALSE(timer.Delays().empty());
  EXPECT_EQ(timer.Delays().back(), 60000u);
  // Once scheduling is started, an overdue schedule is not delivered inside SetSchedule but left
  // to a 100 ms timer wait.
  api()->SetSchedule(Guid(1), 2, ExactAt(clock.SystemTime() - kHour));
  EXPECT_EQ(timer.Delays().back(), 100u);
  // The fake keys its entries by callback, so arming again replaced the 60000 ms wait and a single
  // callback is left to fire.
  EXPECT_EQ(timer.FireAll(), 1);
  EXPECT_EQ(receiver.Calls(2), 1);
  EXPECT_EQ(timer.Armed(), 1u);
  // The clock has not moved, so the 60 s schedule is again the nearest and still the full 60000 ms
  // away.
  EXPECT_EQ(timer.Delays().back(), 60000u);
  // A time ahead is waited for as it is, rounded up to a whole millisecond.
  api()->SetSchedule(Guid(1), 3, ExactAt(clock.SystemTime() + 30 * 10000 + 1));
  // The distance is 300001 ticks, or 30.0001 ms, which rounds up to 31; rounding down would wake
  // the scheduler before the due time.
  EXPECT_EQ(timer.Delays().back(), 31u);
  ASSERT_EQ(api()->StopScheduling(), sOk);
  EXPECT_EQ(timer.Armed(), 0u);
}

// A timer that wakes after exactly the delay it was given, or earlyMs before
// it (as one whose clock runs slightly ahead of the system clock does), drives
// a 1 s schedule; startOffset moves the clock between setting the schedule and
// starting the timer, so that the first delay is not a whole number of
// milliseconds.
struct PeriodCase {
  const char* name;
  // In ticks: 3000 is 0.3 ms.
  uint64 startOffset;
  uint32 earlyMs;
};

class SchedulerPeriodTest : public SchedulerTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(SchedulerPeriodTest, OneSecondScheduleFiresEverySecond) {
  const PeriodCase& c = GetParam();
  std::vector<uint64> deliveries;
  Receiver& receiver = MakeReceiver([&](uint32) { deliveries.push_back(clock.SystemTime()); });
  api()->AttachReceiver(Guid(1), &receiver);
  ASSERT_EQ(api()->SetSchedule(Guid(1), 1, Seconds(1)), sOk);
  const uint64 firstDue = FireTime(Guid(1), 1).GetValue();
  Advance(c.startOffset);
  ASSERT_EQ(api()->StartScheduling(), sOk);
  // The cap ends the loop if deliveries stop coming; waking early takes two wakes for each
  // delivery, about 20 in all.
  for (int wakes = 0; deliveries.size() < 10 && wakes < 100; ++wakes) {
    const uint32 delay = timer.Delays().back();
    // With earlyMs 1, a delay of 1000 advances 999 ms and nothing is due; the scheduler then asks
    // for the remaining 1 ms, which is not shortened, and delivers on time. Without that exception
    // the clock would stand still.
    Advance(uint64{delay > c.earlyMs ? delay - c.earlyMs : delay} * 10000);
    ASSERT_EQ(timer.FireAll(), 1);
  }
  ASSERT_EQ(deliveries.size(), 10u);
  // With startOffset 3000 the due time is 999.7 ms away and the timer gets 1000, so the first
  // delivery comes 3000 ticks late, within the 10000 allowed.
  EXPECT_GE(deliveries[0], firstDue);
  EXPECT_LT(deliveries[0] - firstDue, 10000u) << "later than the rounding to a millisecond";
  for (size_t i = 1; i < deliveries.size(); ++i) EXPECT_EQ(deliveries[i] - deliveries[i - 1], kSecond) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Wakes, SchedulerPeriodTest,
    ::testing::Values(PeriodCase{"DueBetweenTwoMilliseconds", 3000, 0}, PeriodCase{"WakeAMillisecondEarly", 0, 1}),
    [](const ::testing::TestParamInfo<PeriodCase>& info) { return info.param.name; });

TEST_F(SchedulerTest, FailingReceiverStillCountsTheDelivery) {
  Receiver& receiver = MakeReceiver({}, errUnexpected);
  api()->AttachReceiver(Guid(1), &receiver);
  api()->SetSchedule(Guid(1), 1, Seconds(60, 2));
  Advance(kMinute);
  api()->PumpScheduleEvents();
  EXPECT_EQ(receiver.Calls(1), 1);
  ScheduleHolder held;
  ASSERT_EQ(api()->GetSchedule(Guid(1), 1, held), sOk);
  // Two executions were asked for and one was attempted, so one is left although the receiver
  // returned an error.
  EXPECT_EQ(held->executionCount, 1u);
  EXPECT_TRUE(env.tracer.HasMessageContaining("processing returns error 0x80000040"));
}

TEST_F(SchedulerTest, MissingReceiverWaitsUntilAttached) {
  api()->SetSchedule(Guid(1), 1, Seconds(60));
  Advance(kMinute);
  api()->PumpScheduleEvents();
  Receiver& receiver = MakeReceiver();
  ASSERT_EQ(api()->AttachReceiver(Guid(1), &receiver), sOk);
  // The time missed without a receiver is not made up on attaching: the next one is a full period
  // ahead, and the pump there makes one call, not two.
  EXPECT_EQ(FireTime(Guid(1), 1).GetValue(), clock.SystemTime() + kMinute);
  Advance(kMinute);
  api()->PumpScheduleEvents();
  EXPECT_EQ(receiver.Calls(1), 1);
  IScheduleReceiver* got = nullptr;
  EXPECT_EQ(api()->GetReceiver(Guid(2), &got), errNotFound);
  // Detaching or removing something unknown succeeds, whereas asking for an unknown receiver is an
  // error.
  EXPECT_EQ(api()->DetachReceiver(Guid(9)), sOk);
  EXPECT_EQ(api()->RemoveSchedule(Guid(9), 9), sOk);
  EXPECT_EQ(api()->SetSchedule(Guid(1), 2, Seconds(0)), errInvalidArgument);
}

// A windowed schedule in local time is judged in local time at delivery too.
TEST_F(SchedulerTest, LocalWindowIsOpenAtDelivery) {
  // POSIX zone strings count westward, so "CET-1" is one hour ahead of UTC.
  test_support::TestTimeZone cet("CET-1");
  clock.SetSystemTime(test_support::TestClock::kDefaultSystemTime + 8 * kHour + 30 * kMinute);
  Receiver& receiver = MakeReceiver();
  api()->AttachReceiver(Guid(1), &receiver);
  SecondsSchedule s;
  s.periodInSeconds = 60;
  s.timeType = 0;
  // The window is in seconds of the day: 32400 opens it at 09:00 and 3600 closes it at 10:00. With
  // a default time at midnight, the delivery at 08:31 UTC is 09:31 local, inside the window.
  s.conditions.from = 9 * 3600;
  s.conditions.duration = 3600;
  ASSERT_EQ(api()->SetSchedule(Guid(1), 1, env.Make(s)), sOk);
  Advance(kMinute);
  api()->PumpScheduleEvents();
  EXPECT_EQ(receiver.Calls(1), 1);
  EXPECT_FALSE(env.tracer.HasMessageContaining("schedule failed"));
  datetime_t out;
  // CheckConditions takes the time as given, so the unconverted 08:31 lies before the window; the
  // delivery above therefore depended on the conversion to local time.
  EXPECT_EQ(scheduler->CheckConditions(datetime_t::FromValue(clock.SystemTime()), s.conditions, out), sFalse);
}

TEST_F(SchedulerTest, StopReturnsQueuedDeliveriesForTheNextStart) {
  Receiver& receiver = MakeReceiver();
  api()->AttachReceiver(Guid(1), &receiver);
  // From here a pump queues deliveries as pool tasks instead of calling the receiver itself.
  ASSERT_EQ(scheduler->Construct(1), sOk);
  api()->SetSchedule(Guid(1), 1, Seconds(60));
  Advance(kMinute);
  api()->PumpScheduleEvents();
  ASSERT_EQ(pool.Pending(), 1u);
  ASSERT_EQ(api()->StopScheduling(), sOk);
  EXPECT_EQ(pool.cancelled(), 1);
  EXPECT_EQ(receiver.total(), 0);
  // The row is due again, not stuck in flight.
  EXPECT_LE(FireTime(Guid(1), 1).GetValue(), clock.SystemTime());
  api()->StartScheduling();
  // Firing the timer only queues the returned delivery; the receiver is called when the pool runs
  // the task.
  timer.FireAll();
  EXPECT_EQ(pool.RunAll(), 1);
  EXPECT_EQ(receiver.Calls(1), 1);
}

TEST_F(SchedulerTest, MissingPoolLeavesNoRowInFlight) {
  env.locator.Set(OMU_UUID_OF(IThreadPool), nullptr);
  Receiver& receiver = MakeReceiver();
  api()->AttachReceiver(Guid(1), &receiver);
  scheduler->Construct(1);
  api()->SetSchedule(Guid(1), 1, Seconds(60));
  Advance(kMinute);
  EXPECT_EQ(api()->PumpScheduleEvents(), errNoInterface);
  EXPECT_TRUE(env.tracer.HasMessageContaining("sched\tCannot get IThreadPool interface. code=0x80000001"));
  env.locator.Set(OMU_UUID_OF(IThreadPool), &pool);
  // The clock has not moved, so this pump finds the same row still due. It also looks the pool up
  // anew, so registering it late is enough.
  EXPECT_EQ(api()->PumpScheduleEvents(), sOk);
  EXPECT_EQ(pool.RunAll(), 1);
  EXPECT_EQ(receiver.Calls(1), 1);
}

TEST_F(SchedulerTest, ReceiverStoppingFromItsDeliveryTaskDoesNotWaitForItself) {
  Receiver& receiver = MakeReceiver([&](uint32) { api()->StopScheduling(); });
  api()->AttachReceiver(Guid(1), &receiver);
  scheduler->Construct(1);
  api()->SetSchedule(Guid(1), 1, Seconds(60));
  // The second schedule leaves a task pending while the first one's receiver stops the scheduler.
  api()->SetSchedule(Guid(1), 2, Seconds(60));
  Advance(kMinute);
  api()->PumpScheduleEvents();
  ASSERT_EQ(pool.Pending(), 2u);
  pool.RunAllOnThread();
  // The pool counts a task as running until Run returns, so a stop that waited for its own task
  // would use up the patience and be counted here.
  EXPECT_EQ(pool.waitTimeouts(), 0);
  EXPECT_EQ(receiver.total(), 1);
  // The second task was cancelled by the stop and is due again.
  EXPECT_EQ(pool.cancelled(), 1);
  EXPECT_LE(FireTime(Guid(1), 2).GetValue(), clock.SystemTime());
}

TEST_F(SchedulerTest, ReceiverStoppingFromTheTimerCallbackDoesNotWaitForIt) {
  Receiver& receiver = MakeReceiver([&](uint32) { EXPECT_EQ(api()->StopScheduling(), sOk); });
  api()->AttachReceiver(Guid(1), &receiver);
  api()->SetSchedule(Guid(1), 1, Seconds(60));
  api()->StartScheduling();
  Advance(kMinute);
  timer.FireAll();
  EXPECT_EQ(receiver.total(), 1);
  // The fake counts a CancelAndWait made for the callback it is running, so zero shows that the
  // stop took another way.
  EXPECT_EQ(timer.waitsOnItself(), 0);
  // The callback must also not arm the timer again after its receiver has stopped scheduling.
  EXPECT_EQ(timer.Armed(), 0u);
}

TEST_F(SchedulerTest, SecondPumpReturnsAtOnce) {
  // Declared outside the receiver because the future from std::async blocks in its destructor
  // until the call ends; inside, a pump waiting for this delivery would hang the test instead of
  // failing it.
  std::future<result_t> other;
  Receiver& receiver = MakeReceiver([&](uint32) {
    other = std::async(std::launch::async, [&] { return api()->PumpScheduleEvents(); });
    EXPECT_EQ(other.wait_for(test_support::kPatience), std::future_status::ready);
  });
  api()->AttachReceiver(Guid(1), &receiver);
  api()->SetSchedule(Guid(1), 1, Seconds(60));
  Advance(kMinute);
  api()->PumpScheduleEvents();
  // The pump on the other thread returned success without delivering the schedule a second time.
  EXPECT_EQ(receiver.total(), 1);
  EXPECT_EQ(other.get(), sOk);
}

TEST_F(SchedulerTest, SettingsSwitchTheDeliveryMode) {
  SchedulerSettings settings;
  EXPECT_EQ(scheduler->GetSettings(settings), sOk);
  EXPECT_FALSE(settings.asyncConcurrentSchedulesProcessing);
  settings.asyncConcurrentSchedulesProcessing = true;
  EXPECT_EQ(scheduler->SetSettings(settings), sOk);
  // A fresh structure, so the flag read below must come from the scheduler.
  SchedulerSettings read;
  scheduler->GetSettings(read);
  EXPECT_TRUE(read.asyncConcurrentSchedulesProcessing);
}

}  // namespace
}  // namespace sched_test
