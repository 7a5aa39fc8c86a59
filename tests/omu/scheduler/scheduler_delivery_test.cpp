// The scheduler delivering real schedules through the thread pool and the
// timer service, in both delivery modes, and under concurrent clients.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "omu/threading/thread_manager.h"
#include "omu/threading/thread_pool.h"
#include "omu/threading/timer.h"
#include "scheduler_fixture.h"

namespace sched_test {
namespace {

// Thread manager, pool and timer on the scheduler environment's locator.
class ThreadedEnv : public SchedulerEnv {
 public:
  // The order matters: the manager is constructed and put on the locator before the pool is
  // created from that locator, and the pool before the timer.
  ThreadedEnv() {
    EXPECT_EQ((Object<threadpool::ThreadManager, LocatorObjectFactory>::CreateInstance(&locator, &manager)), sOk);
    ThreadManagerSettings settings;
    settings.maximumThreads = 16;
    settings.idleTimeout = 200;
    EXPECT_EQ(manager->Construct(&settings), sOk);
    locator.Set(OMU_UUID_OF(IThreadManager), static_cast<IThreadManager*>(manager));
    EXPECT_EQ((Object<omu::services::ThreadPool, LocatorObjectFactory>::CreateInstance(&locator, &pool)), sOk);
    EXPECT_EQ(pool->Init(nullptr, nullptr), sOk);
    locator.Set(OMU_UUID_OF(IThreadPool), static_cast<IThreadPool*>(pool));
    EXPECT_EQ((Object<omu::services::Timer, LocatorObjectFactory>::CreateInstance(&locator, &timer)), sOk);
    locator.Set(OMU_UUID_OF(ITimer), static_cast<ITimer*>(timer));
  }
  // Teardown runs in the reverse order of construction: timer, then pool, then manager. A service
  // leaves the locator before its reference is dropped, and the pool shuts down while its thread
  // manager still exists. The base destructor runs afterwards, so the locator is still usable
  // here.
  ~ThreadedEnv() {
    locator.Set(OMU_UUID_OF(ITimer), nullptr);
    static_cast<ITimer*>(timer)->Release();
    locator.Set(OMU_UUID_OF(IThreadPool), nullptr);
    pool->Shutdown();
    static_cast<IThreadPool*>(pool)->Release();
    locator.Set(OMU_UUID_OF(IThreadManager), nullptr);
    manager->Shutdown();
    static_cast<IThreadManager*>(manager)->Release();
  }

  // These raw pointers hold the references obtained from CreateInstance, which the destructor
  // gives back.
  threadpool::ThreadManager* manager = nullptr;
  omu::services::ThreadPool* pool = nullptr;
  omu::services::Timer* timer = nullptr;
};

// One millisecond is 10000 ticks, so ExactIn(env, 150 * 10000) is due 150 ms from now.
ScheduleHolder ExactIn(SchedulerEnv& env, uint64 ticks) {
  ExactTimeSchedule s;
  s.exactTime = datetime_t::FromValue(CurrentTime().GetValue() + ticks);
  return env.Make(s);
}

// The parameter selects the delivery mode passed to Construct: false gives 0 (Sync), true gives 1
// (Async).
class DeliveryTest : public ::testing::TestWithParam<bool> {
 protected:
  // Receivers outlive the scheduler (declared before the environment).
  Receiver first;
  Receiver second;
  ThreadedEnv env;
};

TEST_P(DeliveryTest, DeliversThroughTheTimerAndThePool) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->Construct(GetParam() ? 1 : 0), sOk);
  ASSERT_EQ(s->AttachReceiver(Guid(1), &first), sOk);
  ASSERT_EQ(s->AttachReceiver(Guid(2), &second), sOk);
  OnStartSchedule onStart;
  ASSERT_EQ(s->SetSchedule(Guid(1), 1, env.Make(onStart)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(1), 2, ExactIn(env, 150 * 10000)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(2), 1, ExactIn(env, 250 * 10000)), sOk);
  ASSERT_EQ(s->StartScheduling(), sOk);
  EXPECT_TRUE(Eventually([&] { return first.Calls(1) == 1 && first.Calls(2) == 1 && second.Calls(1) == 1; }));
  // Shutting down before the totals are read means that a second delivery of the same schedule
  // would show up as a wrong total.
  ASSERT_EQ(s->Shutdown(), sOk);
  SchedulerEnv::Release(s);
  EXPECT_EQ(first.total(), 2);
  EXPECT_EQ(second.total(), 1);
}

// Four clients set 40 schedules each, 160 in all, due 0 to 4 ms ahead, while they also remove,
// pump and list. The test waits for a lower bound of 100 deliveries, not for an exact number.
TEST_P(DeliveryTest, ConcurrentClientsAndDeliveries) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  s->Construct(GetParam() ? 1 : 0);
  s->AttachReceiver(Guid(1), &first);
  s->AttachReceiver(Guid(2), &second);
  s->StartScheduling();
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while earlier threads run; the rest is
    // captured by reference, which holds because the threads are joined before the test returns.
    clients.emplace_back([&, t] {
      for (uint32 i = 0; i < 40; ++i) {
        // Neighbouring clients start on different receivers (t = 0 on Guid(1), t = 1 on Guid(2))
        // and alternate, so both are used from several threads. The ids t * 100 + i do not
        // collide, as i stays below 40.
        const guid_t receiver = Guid(static_cast<uint8>(1 + (i + t) % 2));
        s->SetSchedule(receiver, t * 100 + i, ExactIn(env, (i % 5) * 10000));
        if (i % 7 == 0) s->RemoveSchedule(receiver, t * 100 + i - 1);
        if (i % 11 == 0) s->PumpScheduleEvents();
        types::vector_t<ScheduleDescriptor> rows;
        s->GetSchedules(receiver, rows);
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_TRUE(Eventually([&] { return first.total() + second.total() >= 100; }));
  ASSERT_EQ(s->StopScheduling(), sOk);
  ASSERT_EQ(s->Shutdown(), sOk);
  SchedulerEnv::Release(s);
}

// StopScheduling is called from within OnSchedule, so it has to return without waiting for the
// very delivery that called it; a stop that waited would leave stops at 0 and fail the test.
TEST_P(DeliveryTest, ReceiverMayStopTheSchedulerFromItsDelivery) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  s->Construct(GetParam() ? 1 : 0);
  std::atomic<int> stops{0};
  Receiver stopper([&](uint32) {
    EXPECT_EQ(static_cast<IScheduler*>(s)->StopScheduling(), sOk);
    ++stops;
  });
  s->AttachReceiver(Guid(3), &stopper);
  s->SetSchedule(Guid(3), 1, ExactIn(env, 120 * 10000));
  s->StartScheduling();
  EXPECT_TRUE(Eventually([&] { return stops.load() == 1; }));
  // The scheduler is shut down and released before stopper and stops, which are locals of this
  // test, go out of scope.
  ASSERT_EQ(s->Shutdown(), sOk);
  SchedulerEnv::Release(s);
}

// A 1 s schedule on the real timer and clock. Every delivery comes at or
// after its fire time, and the deliveries are late by less than 50 ms on
// average. The bound holds on a loaded machine: lateness there is the delay
// with which the timer thread and a pool thread get to run, a few
// milliseconds even when every core is busy, while a timer that wakes before
// the fire time makes each firing wait a further timer round of 100 ms.
TEST_P(DeliveryTest, SecondsScheduleKeepsItsPeriodOnTheRealTimer) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  s->Construct(GetParam() ? 1 : 0);
  constexpr size_t kFirings = 5;
  std::mutex mutex;
  std::vector<uint64> delivered;
  std::vector<uint64> due;
  const auto fireTime = [&] {
    types::vector_t<ScheduleDescriptor> rows;
    s->GetSchedules(Guid(4), rows);
    return rows.empty() ? datetime_t().GetValue() : rows[0].nextFireTime.GetValue();
  };
  Receiver receiver([&](uint32) {
    const uint64 now = CurrentTime().GetValue();
    const uint64 next = fireTime();
    std::lock_guard<std::mutex> lock(mutex);
    delivered.push_back(now);
    due.push_back(next);
  });
  s->AttachReceiver(Guid(4), &receiver);
  SecondsSchedule seconds;
  seconds.periodInSeconds = 1;
  ASSERT_EQ(s->SetSchedule(Guid(4), 1, env.Make(seconds)), sOk);
  const uint64 firstDue = fireTime();
  ASSERT_EQ(s->StartScheduling(), sOk);
  EXPECT_TRUE(Eventually(
      [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return delivered.size() >= kFirings;
      },
      std::chrono::seconds(60)));
  ASSERT_EQ(s->StopScheduling(), sOk);
  ASSERT_EQ(s->Shutdown(), sOk);
  SchedulerEnv::Release(s);
  ASSERT_GE(delivered.size(), kFirings);
  uint64 lateness = 0;
  for (size_t i = 0; i < kFirings; ++i) {
    const uint64 dueTime = i == 0 ? firstDue : due[i - 1];
    ASSERT_GE(delivered[i], dueTime) << "delivery " << i << " came before its fire time";
    lateness += delivered[i] - dueTime;
  }
  EXPECT_LT(lateness, kFirings * 50 * 10000) << "average lateness in 100-ns units: " << lateness / kFirings;
}

INSTANTIATE_TEST_SUITE_P(SchedulerDelivery, DeliveryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Async" : "Sync"; });

}  // namespace
}  // namespace sched_test
