// The threads of a root service locator's tree end with it: once Shutdown has
// returned, every thread on which the tree's pools ran tasks has ended, and
// after the last Release the process has the threads it had before. Shutdown
// from one of the tree's own threads is refused, so that it never waits for
// the thread it runs on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "omu/module/class_lookup.h"
#include "omu/threading/ishutdown.h"
#include "omu/threading/ithread_manager.h"
#include "omu/threading/ithread_pool.h"
#include "omu/threading/itimer.h"
#include "omu/threading/thread_exits.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/eventually.h"
#include "support/test_locator.h"
#include "zulframework/locator/root_service_locator.h"

namespace {

using namespace std::chrono_literals;
using omu::objptr_t;
using omu::uint32;
using test_support::Eventually;
using threading_test::ThreadCount;
using threading_test::ThreadExits;

// Owned by the test; runs body and counts its runs.
class Task : public omu::IRunnable {
 public:
  explicit Task(std::function<void()> body = {}) : body_(std::move(body)) {}
  uint32 AddRef() override { return 1; }
  uint32 Release() override { return 1; }
  omu::result_t QueryInterface(uint32, void**) override { return omu::errNoInterface; }
  omu::result_t Run(void*) override {
    ThreadExits::Enrol();
    if (body_) body_();
    ++runs;
    return omu::sOk;
  }
  std::atomic<int> runs{0};

 private:
  std::function<void()> body_;
};

class RootLocatorThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // A sanitizer starts a thread of its own along with the process's first.
    std::thread([] {}).join();
    before_ = ThreadCount();
    ASSERT_GT(before_, 0);
    objptr_t<omu::IObjectFactory> factory;
    ASSERT_EQ(omu::GetObjectFactory(omu::services::RootServiceLocator::kClassId, factory.Ref()), omu::sOk);
    ASSERT_EQ(factory->CreateInstance(&base_, OMU_UUID_OF(omu::IServiceLocator), root_.RefVoid()), omu::sOk);
  }

  template <class I>
  objptr_t<I> Get() {
    objptr_t<I> service;
    EXPECT_EQ(root_->GetInterface(OMU_UUID_OF(I), OMU_SERVICEKEY_ANY, service.RefVoid()), omu::sOk);
    return service;
  }

  omu::result_t ShutDownRoot() {
    objptr_t<omu::IShutdown> shutdown;
    EXPECT_EQ(root_->QueryInterface(OMU_UUID_OF(omu::IShutdown), shutdown.RefVoid()), omu::sOk);
    return shutdown ? shutdown->Shutdown() : omu::errNoInterface;
  }

  // After the last Release: nothing of the tree is left, threads included.
  void ExpectNothingLeft() {
    root_.Reset();
    EXPECT_EQ(allocator_.live(), 0);
    EXPECT_EQ(base_.refs(), 0);
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before_; }, 30s))
        << ThreadCount() << " threads, " << before_ << " before";
  }

  int before_ = 0;
  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer tracer_;
  test_support::TestLocator base_{&allocator_, &tracer_};
  objptr_t<omu::IServiceLocator> root_;
};

TEST_F(RootLocatorThreads, ShutdownReturnsOnceEveryThreadOfTheTreeHasEnded) {
  Task task;
  {
    auto pool = Get<omu::IThreadPool>();
    Task tasks[16];
    for (auto& one : tasks) ASSERT_EQ(pool->AddTask(&one, 0), omu::sOk);
    ASSERT_EQ(pool->WaitIdle(), omu::sOk);

    auto timer = Get<omu::ITimer>();
    ASSERT_EQ(timer->StartOnce(&task, 1), omu::sOk);
    ASSERT_TRUE(Eventually([&] { return task.runs.load() == 1; }, 30s));

    auto manager = Get<omu::IThreadManager>();
    objptr_t<omu::IThreadProvider> provider;
    ASSERT_EQ(manager->CreateThreadProvider(3, false, provider.Ref()), omu::sOk);
    ASSERT_EQ(provider->StartThread(&task), omu::sOk);
    ASSERT_TRUE(Eventually([&] { return task.runs.load() == 2; }, 30s));

    objptr_t<omu::IThreadPoolFactory> pools;
    ASSERT_EQ(manager->QueryInterface(OMU_UUID_OF(omu::IThreadPoolFactory), pools.RefVoid()), omu::sOk);
    omu::ThreadPoolSettings settings;
    settings.minimumThreads = 2;
    settings.maximumThreads = 4;
    settings.taskQueueMaxLength = 16;
    settings.idleTimeout = 60000;
    objptr_t<omu::IThreadPool2> pool2;
    ASSERT_EQ(pools->CreateThreadPool(&settings, nullptr, pool2.Ref()), omu::sOk);
    ASSERT_EQ(pool2->AddTask(&task, nullptr), omu::sOk);
    ASSERT_EQ(pool2->WaitIdle(), omu::sOk);
    ASSERT_EQ(task.runs.load(), 3);
  }
  ASSERT_GT(ThreadExits::Enrolled(), 0);
  EXPECT_EQ(ShutDownRoot(), omu::sOk);
  EXPECT_EQ(ThreadExits::Running(), 0);
  ExpectNothingLeft();
}

TEST_F(RootLocatorThreads, ShutdownFromAThreadOfItsThreadManagerIsRefused) {
  std::atomic<omu::result_t> inside{omu::sFalse};
  Task task([&] { inside = ShutDownRoot(); });
  {
    auto manager = Get<omu::IThreadManager>();
    objptr_t<omu::IThreadProvider> provider;
    ASSERT_EQ(manager->CreateThreadProvider(1, false, provider.Ref()), omu::sOk);
    ASSERT_EQ(provider->StartThread(&task), omu::sOk);
    ASSERT_TRUE(Eventually([&] { return task.runs.load() == 1; }, 30s));
  }
  EXPECT_EQ(inside.load(), omu::errInvalidState);
  EXPECT_TRUE(tracer_.HasMessageContaining(
      "RootServiceLocator\tShutdown(): refused on a thread of the locator's own thread manager"));
  // The root still runs; a Shutdown from elsewhere ends it with its threads.
  EXPECT_TRUE(Get<omu::IThreadPool>());
  EXPECT_EQ(ShutDownRoot(), omu::sOk);
  EXPECT_EQ(ThreadExits::Running(), 0);
  ExpectNothingLeft();
}

}  // namespace
