// The root service locator: creation with and without a base locator, the
// start steps and their failures, the built-in services and the timer, the
// lookup chain through attached locators and the client registry, and
// shutdown (also from the locator's own pool).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "omu/alloc/allocator_factory.h"
#include "omu/cache/memory_cache_manager.h"
#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/module/class_lookup.h"
#include "omu/registries/ps_factory_registry_interfaces.h"
#include "omu/registries/registry_interfaces.h"
#include "omu/rtl/object.h"
#include "omu/sync/sync_factory.h"
#include "omu/threading/ishutdown.h"
#include "omu/threading/ithread_manager.h"
#include "omu/threading/ithread_pool.h"
#include "omu/threading/itimer.h"
#include "omu/tracer/itracer_configurator.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/patience.h"
#include "support/test_locator.h"
#include "zulframework/locator/root_service_locator.h"

namespace {

using omu::objptr_t;
using omu::uint32;
using omu::services::RootServiceLocator;
using ::testing::HasSubstr;

// Serves both as the key of a timer lookup and as the class id of the timer's factory. The timer
// answers under this key, while a foreign key such as 5 gets errNoInterface.
constexpr uint32 kTimerClass = 0x002849bc;

// A runnable that counts its runs and lets a test wait for the first ones.
class CountingTask : public omu::IRunnable {
 public:
  // Reference calls change nothing: tasks live on a test's stack and are never deleted through
  // Release, so a test must keep its task alive until the pool or the timer is done with it.
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  omu::result_t Run(void*) override {
    // The count changes under the mutex that the waiter's predicate also holds, so a run can't
    // slip in between the waiter's check and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    ++runs_;
    changed_.notify_all();
    return omu::sOk;
  }
  // Runs made before the call count too, because the predicate is checked before sleeping. After
  // kPatience the answer is false, so a task that never runs fails its test instead of hanging it.
  bool WaitForRuns(int runs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, test_support::kPatience, [&] { return runs_ >= runs; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int runs_ = 0;
};

// A locator to attach: answers every lookup with a fixed code and counts them.
class FixedAnswerLocator : public omu::IServiceLocator {
 public:
  explicit FixedAnswerLocator(omu::result_t answer, omu::IObject* service = nullptr)
      : answer_(answer), service_(service) {}
  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  // With a success code service_ is dereferenced, so such a locator must be built with a service;
  // the caller then owns the reference added here. With a failing code the out pointer stays as it
  // was.
  omu::result_t GetInterface(omu::uint32, omu::uint32, void** out) override {
    ++asked_;
    if (omu::Succeeded(answer_)) {
      service_->AddRef();
      *out = service_;
    }
    return answer_;
  }
  int asked() const { return asked_.load(); }
  long refs() const { return refs_.load(); }

 private:
  const omu::result_t answer_;
  // Borrowed without a reference, so the service must outlive the lookups made through this
  // locator.
  omu::IObject* const service_;
  std::atomic<int> asked_{0};
  // Starts at zero and deletes nothing at zero, so refs() is exactly the number of references
  // others still hold.
  std::atomic<long> refs_{0};
};

// A base locator that answers the allocator once, then refuses it.
class AllocatorOnceLocator : public omu::IServiceLocator {
 public:
  explicit AllocatorOnceLocator(omu::IServiceLocator& inner) : inner_(inner) {}
  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  omu::result_t GetInterface(omu::uint32 iid, omu::uint32 key, void** out) override {
    // The id is compared first, so other lookups don't advance the counter. The first allocator
    // request sees 0 and goes on to inner_; the second sees 1 and gets errOutOfMemory.
    if (iid == OMU_UUID_OF(omu::IAllocator) && allocatorLookups_++ > 0) return omu::errOutOfMemory;
    return inner_.GetInterface(iid, key, out);
  }
  long refs() const { return refs_.load(); }

 private:
  omu::IServiceLocator& inner_;
  std::atomic<int> allocatorLookups_{0};
  std::atomic<long> refs_{0};
};

// A client's service: answers every interface id with itself.
class ClientService : public omu::IObject {
 public:
  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs_); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs_); }
  // The caller receives the IObject address whatever id it asked for, so a test may use the result
  // only as an IObject, even under the thread pool's id.
  omu::result_t QueryInterface(omu::uint32, void** out) override {
    AddRef();
    *out = this;
    return omu::sOk;
  }
  long refs() const { return refs_.load(); }

 private:
  std::atomic<long> refs_{0};
};

// A root whose built-in table and thread manager a test chooses.
class TableRoot : public RootServiceLocator {
 public:
  // These are static because the root is built inside Object's CreateInstance, which is given no
  // table. Set them before Init runs, and keep the rows they point to alive as long as the root
  // uses them.
  static inline const BuiltinServiceEntry* s_rows = nullptr;
  static inline uint32 s_count = 0;
  static inline const BuiltinServiceEntry* s_threadManager = nullptr;
  static inline const BuiltinServiceEntry* s_timer = nullptr;

 protected:
  const BuiltinServiceEntry* ServiceTable(uint32* count) const noexcept override {
    *count = s_count;
    return s_rows;
  }
  // A null override falls back to the real entry, so a test replaces just the entry it wants to
  // break.
  const BuiltinServiceEntry& ThreadManagerEntry() const noexcept override {
    return s_threadManager ? *s_threadManager : ThreadManagerService();
  }
  const BuiltinServiceEntry& TimerEntry() const noexcept override {
    return s_timer ? *s_timer : TimerService();
  }
};

class RootServiceLocatorTest : public ::testing::Test {
 protected:
  // gtest runs this after a failed ASSERT as well, so pointers to rows on a finished test's stack
  // don't reach the next test.
  void TearDown() override {
    TableRoot::s_rows = nullptr;
    TableRoot::s_count = 0;
    TableRoot::s_threadManager = nullptr;
    TableRoot::s_timer = nullptr;
  }

  // The root made by class id, under base (null: none).
  static objptr_t<omu::IServiceLocator> Create(omu::IServiceLocator* base,
                                               omu::result_t expected = omu::sOk) {
    objptr_t<omu::IObjectFactory> factory;
    // EXPECT instead of ASSERT, because a fatal gtest assertion can be used only in a function
    // that returns void.
    EXPECT_EQ(omu::GetObjectFactory(RootServiceLocator::kClassId, factory.Ref()), omu::sOk);
    objptr_t<omu::IServiceLocator> root;
    EXPECT_EQ(factory->CreateInstance(base, OMU_UUID_OF(omu::IServiceLocator), root.RefVoid()),
              expected);
    return root;
  }

  // A TableRoot under the test's base locator, started.
  objptr_t<omu::IServiceLocator> CreateTableRoot(const RootServiceLocator::BuiltinServiceEntry* rows,
                                                 uint32 count) {
    TableRoot::s_rows = rows;
    TableRoot::s_count = count;
    omu::Object<TableRoot, omu::LocatorObjectFactory>* root = nullptr;
    EXPECT_EQ((omu::Object<TableRoot, omu::LocatorObjectFactory>::CreateInstance(&base_, &root)),
              omu::sOk);
    // The base has to be set before Init, whose steps fetch the allocator and the tracer from it.
    root->SetBaseServiceLocator(&base_);
    EXPECT_EQ(root->Init(), omu::sOk);
    objptr_t<omu::IServiceLocator> result;
    // Attach takes over the reference that CreateInstance handed out. An extra one would keep the
    // root alive past Reset and make ExpectNothingLeft fail.
    result.Attach(root);
    return result;
  }

  // The result owns a reference. Tests that keep it in a variable reset it before the final count
  // checks; used as a temporary it is released at the end of the statement.
  template <class I>
  static objptr_t<I> Get(omu::IServiceLocator* root, uint32 key = OMU_SERVICEKEY_ANY) {
    objptr_t<I> service;
    EXPECT_EQ(root->GetInterface(OMU_UUID_OF(I), key, service.RefVoid()), omu::sOk);
    return service;
  }

  // The IShutdown reference is gone when this returns, so it can't keep the root alive past the
  // caller's Reset.
  static void ShutDown(omu::IServiceLocator* root) {
    objptr_t<omu::IShutdown> shutdown;
    ASSERT_EQ(root->QueryInterface(OMU_UUID_OF(omu::IShutdown), shutdown.RefVoid()), omu::sOk);
    EXPECT_EQ(shutdown->Shutdown(), omu::sOk);
  }

  // Shuts the root down, releases it and checks that nothing of it is left.
  void ShutDownAndRelease(objptr_t<omu::IServiceLocator>& root) {
    ShutDown(root.Get());
    root.Reset();
    ExpectNothingLeft();
  }

  // Checks memory and references separately: a reference to the allocator, tracer or base that was
  // never given back shows here even when each block was freed.
  void ExpectNothingLeft() {
    EXPECT_EQ(allocator_.live(), 0);
    EXPECT_EQ(allocator_.bad_frees(), 0);
    EXPECT_EQ(allocator_.refs(), 0);
    EXPECT_EQ(tracer_.References(), 0);
    EXPECT_EQ(base_.refs(), 0);
  }

  // The allocator and the tracer are declared before base_, which holds pointers to them, so they
  // are destroyed after it.
  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer tracer_;
  test_support::TestLocator base_{&allocator_, &tracer_};
};

// Equal pointers show that the base's own objects are handed on, not wrappers around them. The
// positive live() proves that the root really allocated there, which gives the zero after its
// release a meaning.
TEST_F(RootServiceLocatorTest, WithABaseItUsesTheBaseAllocatorAndTracerAndDrawsItsMemoryThere) {
  auto root = Create(&base_);
  ASSERT_TRUE(root);
  EXPECT_EQ(Get<omu::IAllocator>(root.Get()).Get(), &allocator_);
  EXPECT_EQ(Get<omu::ITracer>(root.Get()).Get(), &tracer_);
  EXPECT_GT(allocator_.live(), 0);
  ShutDownAndRelease(root);
}

// The root doesn't know the fixture's allocator and tracer here, so their counters can say nothing
// about it and the test ends with a plain ShutDown.
TEST_F(RootServiceLocatorTest, WithoutABaseItMakesItsOwnAllocatorAndFrameworkTracer) {
  auto root = Create(nullptr);
  ASSERT_TRUE(root);
  auto tracer = Get<omu::ITracer>(root.Get());
  objptr_t<omu::tracer::ITracerConfigurator> configurator;
  EXPECT_EQ(tracer->QueryInterface(OMU_UUID_OF(omu::tracer::ITracerConfigurator), configurator.RefVoid()),
            omu::sOk);
  auto allocator = Get<omu::IAllocator>(root.Get());
  void* block = allocator->Alloc(16);
  EXPECT_NE(block, nullptr);
  allocator->Free(block);
  // The test drops its pointers into the root's own tracer and allocator first, so none of them is
  // released after Shutdown has let go of those objects.
  tracer.Reset();
  configurator.Reset();
  allocator.Reset();
  ShutDown(root.Get());
}

TEST_F(RootServiceLocatorTest, QueryInterfaceAnswersTheLocatorAndShutdownFacesOnly) {
  auto root = Create(&base_);
  void* face = nullptr;
  // Interface id 0 answers with the locator face itself. The face arrives in a raw pointer, so its
  // reference has to be released by hand.
  EXPECT_EQ(root->QueryInterface(0, &face), omu::sOk);
  EXPECT_EQ(face, root.Get());
  static_cast<omu::IObject*>(face)->Release();
  objptr_t<omu::IShutdown> shutdown;
  EXPECT_EQ(root->QueryInterface(OMU_UUID_OF(omu::IShutdown), shutdown.RefVoid()), omu::sOk);
  objptr_t<omu::IServiceLocatorRegistry> registry;
  // The registry face is refused here although GetInterface hands it out, so clients have to ask
  // for it as a service.
  EXPECT_EQ(root->QueryInterface(OMU_UUID_OF(omu::IServiceLocatorRegistry), registry.RefVoid()),
            omu::errNoInterface);
  EXPECT_FALSE(registry);
  shutdown.Reset();
  ShutDownAndRelease(root);
}

TEST_F(RootServiceLocatorTest, ACreationAskingForAFaceTheRootLacksLeavesNothingBehind) {
  objptr_t<omu::IObjectFactory> factory;
  ASSERT_EQ(omu::GetObjectFactory(RootServiceLocator::kClassId, factory.Ref()), omu::sOk);
  // Starts as a non-null value, so a null afterwards proves that the failing creation cleared it.
  void* out = &out;
  EXPECT_EQ(factory->CreateInstance(&base_, OMU_UUID_OF(omu::IServiceLocatorRegistry), &out),
            omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
  ExpectNothingLeft();
}

TEST_F(RootServiceLocatorTest, MembersAreAnsweredWhateverTheKeyAndTheRegistryFaceEvenAfterShutdown) {
  auto root = Create(&base_);
  const uint32 members[] = {OMU_UUID_OF(omu::IMetaInfoProvider), OMU_UUID_OF(omu::IFactoryRegistry),
                            OMU_UUID_OF(omu::IServiceRegistry), OMU_UUID_OF(omu::IPSFactoryRegistry),
                            OMU_UUID_OF(omu::IServiceLocatorRegistry)};
  for (uint32 iid : members) {
    objptr_t<omu::IObject> member;
    // 12345 is an arbitrary key: these members ignore it, unlike the timer, which refuses a key
    // that isn't its own.
    EXPECT_EQ(root->GetInterface(iid, 12345, member.RefVoid()), omu::sOk) << std::hex << iid;
    EXPECT_TRUE(member) << std::hex << iid;
  }
  ShutDown(root.Get());
  objptr_t<omu::IServiceLocatorRegistry> registry;
  EXPECT_EQ(root->GetInterface(OMU_UUID_OF(omu::IServiceLocatorRegistry), 0, registry.RefVoid()),
            omu::sOk);
  // The registry is the root itself seen through another base class. The root is cast to that same
  // base before the addresses are compared, because two bases of one object can lie at different
  // addresses.
  EXPECT_EQ(static_cast<void*>(registry.Get()),
            static_cast<void*>(static_cast<omu::IServiceLocatorRegistry*>(
                static_cast<RootServiceLocator*>(root.Get()))));
  // This pointer is a further reference to the root, so it has to go as well before the root can
  // be freed.
  registry.Reset();
  root.Reset();
  ExpectNothingLeft();
}

TEST_F(RootServiceLocatorTest, AfterShutdownLookupsAnswerInvalidStateAndLeaveTheOutPointer) {
  auto root = Create(&base_);
  void* out = nullptr;
  EXPECT_EQ(root->GetInterface(0x12345678, 0, &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
  ShutDown(root.Get());
  // The tracer is released by Shutdown: asking for it is refused, not a crash.
  for (uint32 iid : {OMU_UUID_OF(omu::ITracer), uint32(0x12345678), OMU_UUID_OF(omu::IThreadPool),
                     OMU_UUID_OF(omu::ITimer)}) {
    // The pointer's own address serves as a marker. If a refused lookup wrote anything to it, even
    // null, the comparison below would fail.
    out = &out;
    EXPECT_EQ(root->GetInterface(iid, 0, &out), omu::errInvalidState) << std::hex << iid;
    EXPECT_EQ(out, &out);
  }
  // A second Shutdown runs the same steps on what is left.
  ShutDown(root.Get());
  root.Reset();
  ExpectNothingLeft();
}

// The timer is made at its first lookup, not in Init, so these first lookups compete to create it.
// Differing pointers would mean that more than one timer was made.
TEST_F(RootServiceLocatorTest, ThreadsAskingForTheTimerAtOnceGetTheOneTimer) {
  auto root = Create(&base_);
  constexpr int kThreads = 8;
  // Sized up front, so each thread writes its own slot and the vector never moves while they run.
  std::vector<omu::ITimer*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      EXPECT_EQ(root->GetInterface(OMU_UUID_OF(omu::ITimer), 0, reinterpret_cast<void**>(&seen[i])), omu::sOk);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (omu::ITimer* timer : seen) {
    EXPECT_EQ(timer, seen[0]);
    // Each successful lookup added a reference, eight in all. They are returned here because the
    // final check expects none to be left.
    if (timer) timer->Release();
  }
  ShutDownAndRelease(root);
}

// A type of its own lets the thread manager, which comes from a separate accessor, be checked in
// the same loop as the table's rows.
struct BuiltinRow {
  uint32 iid;
  uint32 classId;
};

TEST_F(RootServiceLocatorTest, EveryBuiltinServiceIsFoundByItsInterfaceUnderAnyKeyAndItsClassId) {
  auto root = Create(&base_);
  uint32 count = 0;
  const RootServiceLocator::BuiltinServiceEntry* rows = RootServiceLocator::BuiltinServices(&count);
  // A row added to or removed from the table fails here first. Being fatal, the check also keeps
  // rows[8] below within range.
  ASSERT_EQ(count, 9u);
  std::vector<BuiltinRow> expected;
  for (uint32 i = 0; i < count; ++i) expected.push_back({rows[i].iid, rows[i].classId});
  expected.push_back({OMU_UUID_OF(omu::IThreadManager), RootServiceLocator::ThreadManagerService().classId});
  EXPECT_EQ(rows[8].iid, OMU_UUID_OF(omu::IMemoryCacheManagerConstructor));
  for (const BuiltinRow& row : expected) {
    objptr_t<omu::IObject> any;
    objptr_t<omu::IObject> keyed;
    // Key 0 accepts whichever class serves the interface, while the class id names it exactly.
    // Both have to lead to the same object, so the key selects an instance and doesn't create
    // another.
    EXPECT_EQ(root->GetInterface(row.iid, 0, any.RefVoid()), omu::sOk) << std::hex << row.iid;
    EXPECT_EQ(root->GetInterface(row.iid, row.classId, keyed.RefVoid()), omu::sOk) << std::hex << row.iid;
    EXPECT_TRUE(any);
    EXPECT_EQ(any.Get(), keyed.Get());
    objptr_t<omu::IObjectFactory> factory;
    // Creating a service also leaves its factory registered, so clients can make objects of the
    // class by its id.
    EXPECT_EQ(Get<omu::IFactoryRegistry>(root.Get())->GetFactory(row.classId, factory.Ref()), omu::sOk)
        << std::hex << row.classId;
  }
  objptr_t<omu::IObjectFactory> timerFactory;
  // Nobody has asked for the timer yet, but its factory is already there: Init registers it, and
  // the instance waits for the first lookup.
  EXPECT_EQ(Get<omu::IFactoryRegistry>(root.Get())->GetFactory(kTimerClass, timerFactory.Ref()),
            omu::sOk);
  // The streamed Texts()[0] is evaluated only when the expectation fails, and then the list has at
  // least one element.
  EXPECT_TRUE(tracer_.Texts().empty()) << tracer_.Texts()[0];
  ShutDownAndRelease(root);
}

TEST_F(RootServiceLocatorTest, ThePoolRunsTasksOnTheThreadManagerAndTheTimerTicksThroughIt) {
  auto root = Create(&base_);
  auto pool = Get<omu::IThreadPool>(root.Get());
  omu::ThreadPoolParams params;
  ASSERT_EQ(pool->GetParams(&params), omu::sOk);
  EXPECT_EQ(params.MinimumThreads, 1u);
  EXPECT_EQ(params.MaxIdleTimeout, 60000u);
  CountingTask task;
  ASSERT_EQ(pool->AddTask(&task, 0), omu::sOk);
  EXPECT_TRUE(task.WaitForRuns(1));

  auto timer = Get<omu::ITimer>(root.Get());
  // The timer answers to the default key and to its class id with one object, but 5 is neither,
  // and no later step of the lookup knows the interface.
  EXPECT_EQ(Get<omu::ITimer>(root.Get()).Get(), timer.Get());
  EXPECT_EQ(Get<omu::ITimer>(root.Get(), kTimerClass).Get(), timer.Get());
  objptr_t<omu::ITimer> other;
  EXPECT_EQ(root->GetInterface(OMU_UUID_OF(omu::ITimer), 5, other.RefVoid()), omu::errNoInterface);
  CountingTask tick;
  ASSERT_EQ(timer->StartPeriodic(&tick, 1), omu::sOk);
  // Two runs are needed to show a periodic timer, as a single one could come from a timer that
  // fires once.
  EXPECT_TRUE(tick.WaitForRuns(2));
  // Failure codes are negative, so this accepts a success code other than sOk too. The cancel
  // comes before tick leaves the scope, since the timer works with its address.
  EXPECT_GE(timer->CancelAndWait(&tick), omu::sOk);
  timer.Reset();
  pool.Reset();
  ShutDownAndRelease(root);
}

TEST_F(RootServiceLocatorTest, AFailedTimerCreationIsRememberedAndNotRetried) {
  // Without a pool the timer cannot be made.
  const RootServiceLocator::BuiltinServiceEntry missingManager = {&omu::services::GetObjectFactory,
                                                                   OMU_UUID_OF(omu::IThreadManager),
                                                                   0xdeadbeef, "Missing"};
  // The failure travels along a chain: no thread manager means no pool, and without a pool the
  // timer's creation fails at its first lookup.
  TableRoot::s_threadManager = &missingManager;
  uint32 count = 0;
  const RootServiceLocator::BuiltinServiceEntry* rows = RootServiceLocator::BuiltinServices(&count);
  auto root = CreateTableRoot(rows, count);
  // Init has already traced the missing manager and the pool. Clearing them makes the next check
  // see the timer's message alone.
  tracer_.Clear();
  objptr_t<omu::ITimer> timer;
  const omu::result_t first = root->GetInterface(OMU_UUID_OF(omu::ITimer), 0, timer.RefVoid());
  EXPECT_LT(first, 0);
  // The first code must differ from errUnspecified, because that is the answer to later lookups;
  // otherwise a repeated attempt couldn't be told from the remembered failure.
  EXPECT_NE(first, omu::errUnspecified);
  EXPECT_TRUE(tracer_.HasMessageContaining("Can't create service 'OMU Timer' instance: 0x"));
  tracer_.Clear();
  EXPECT_EQ(root->GetInterface(OMU_UUID_OF(omu::ITimer), 0, timer.RefVoid()), omu::errUnspecified);
  // A second attempt would have traced again, so silence confirms that the creation was not
  // repeated.
  EXPECT_TRUE(tracer_.Texts().empty());
  ShutDownAndRelease(root);
}

TEST_F(RootServiceLocatorTest, FailedRowsAreTracedAndTheRowsAfterThemAreStillCreated) {
  // The order matters: both failing rows stand before the good one, so finding ISyncFactory shows
  // that the loop went on. The second row has no name, which the trace prints as (null), and it
  // fails with another code than the first.
  const RootServiceLocator::BuiltinServiceEntry rows[] = {
      {&omu::services::GetObjectFactory, 0x11111111, 0xdeadbeef, "Missing Class"},
      {&omu::services::GetObjectFactory, 0xcb6dc17c, 0x81ac2edf, nullptr},
      {&omu::services::GetObjectFactory, 0x4ecb4ca0, 0xcfc85774, "OMU Sync objects Factory"},
  };
  auto root = CreateTableRoot(rows, 3);
  const auto texts = tracer_.Texts();
  // Fatal, because the lines below index both elements.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0],
            "RootServiceLocator\tCreateServiceInstance(): Can't create service 'Missing Class' instance: "
            "0x80000043");
  EXPECT_EQ(texts[1],
            "RootServiceLocator\tCreateServiceInstance(): Can't create service '(null)' instance: 0x80000001");
  // Level 300 is the one that the server's file tracer tags as ERR.
  EXPECT_EQ(tracer_.Messages()[0].level, 300);
  EXPECT_TRUE(Get<omu::ISyncFactory>(root.Get()));
  ShutDownAndRelease(root);
}

TEST_F(RootServiceLocatorTest, WithoutAThreadManagerThePoolRowIsTracedAndSkipped) {
  const RootServiceLocator::BuiltinServiceEntry missingManager = {&omu::services::GetObjectFactory,
                                                                   OMU_UUID_OF(omu::IThreadManager),
                                                                   0xdeadbeef, "Missing Manager"};
  TableRoot::s_threadManager = &missingManager;
  uint32 count = 0;
  const RootServiceLocator::BuiltinServiceEntry* rows = RootServiceLocator::BuiltinServices(&count);
  auto root = CreateTableRoot(rows, count);
  EXPECT_TRUE(tracer_.HasMessageContaining("Can't create service 'Missing Manager' instance: 0x80000043"));
  // The pool reports the same code as the manager, so the cause can be read from either line. Init
  // still succeeds, as CreateTableRoot checks: a missing service isn't fatal to the root.
  EXPECT_TRUE(tracer_.HasMessageContaining("Can't create service 'OMU Thread Pool' instance: 0x80000043"));
  objptr_t<omu::IThreadPool> pool;
  EXPECT_EQ(root->GetInterface(OMU_UUID_OF(omu::IThreadPool), 0, pool.RefVoid()), omu::errNoInterface);
  EXPECT_TRUE(Get<omu::IAllocatorFactory>(root.Get()));
  ShutDownAndRelease(root);
}

TEST_F(RootServiceLocatorTest, WithoutTheTimersFactoryInitFailsAndStopsWhatItStarted) {
  const RootServiceLocator::BuiltinServiceEntry missingTimer = {&omu::services::GetObjectFactory,
                                                                 OMU_UUID_OF(omu::ITimer), 0xdeadbeef,
                                                                 "Missing Timer"};
  TableRoot::s_timer = &missingTimer;
  uint32 count = 0;
  TableRoot::s_rows = RootServiceLocator::BuiltinServices(&count);
  TableRoot::s_count = count;
  // Built by hand, because CreateTableRoot expects Init to succeed.
  omu::Object<TableRoot, omu::LocatorObjectFactory>* root = nullptr;
  ASSERT_EQ((omu::Object<TableRoot, omu::LocatorObjectFactory>::CreateInstance(&base_, &root)), omu::sOk);
  root->SetBaseServiceLocator(&base_);
  // The thread manager and the pool ran before the timer's factory was missed.
  EXPECT_EQ(root->Init(), omu::errNotImplemented);
  EXPECT_EQ(root->state(), RootServiceLocator::kCreated);
  void* out = nullptr;
  // The pool is gone again, and the answer is errNoInterface, not errInvalidState, so a failed
  // Init puts the root back to its state before the start and not into the one after Shutdown.
  EXPECT_EQ(root->GetInterface(OMU_UUID_OF(omu::IThreadPool), 0, &out), omu::errNoInterface);
  root->Release();
  ExpectNothingLeft();
}

TEST_F(RootServiceLocatorTest, ALastReleaseOfARunningRootShutsItDownFirst) {
  const RootServiceLocator::BuiltinServiceEntry missingManager = {&omu::services::GetObjectFactory,
                                                                   OMU_UUID_OF(omu::IThreadManager),
                                                                   0xdeadbeef, "Missing Manager"};
  TableRoot::s_threadManager = &missingManager;
  auto root = CreateTableRoot(nullptr, 0);
  // With base_ attached as well, the final check that base_.refs() is zero covers the list of
  // attached locators, though Shutdown is never called explicitly.
  ASSERT_EQ(Get<omu::IServiceLocatorRegistry>(root.Get())->AddServiceLocator(&base_), omu::sOk);
  root.Reset();
  ExpectNothingLeft();
}

TEST_F(RootServiceLocatorTest, InitStepFailuresEndCreationWithTheStepsCodeAndFreeThroughTheCreationAllocator) {
  // The base hands out its allocator for the root's memory, then refuses it:
  // Init's first base step fails and the root goes back to that allocator.
  AllocatorOnceLocator once(base_);
  // Create compares the code itself, and the false result adds that no half-made root was handed
  // out. The code 80000041 in the trace below is this same errOutOfMemory.
  EXPECT_FALSE(Create(&once, omu::errOutOfMemory));
  EXPECT_EQ(tracer_.SingleText(), "Failed to construct object; result = 80000041");
  // ExpectNothingLeft looks at base_ only, so the locator that was really passed in is checked
  // here.
  EXPECT_EQ(once.refs(), 0);
  ExpectNothingLeft();

  // A base without a tracer: the tracer step fails, and there is nothing to trace to.
  test_support::TestLocator noTracer(&allocator_, nullptr);
  EXPECT_FALSE(Create(&noTracer, omu::errNoInterface));
  EXPECT_EQ(noTracer.refs(), 0);
  ExpectNothingLeft();
}

TEST_F(RootServiceLocatorTest, AttachedLocatorsAreAskedInOrderAndAnyAnswerButNoInterfaceEndsTheSearch) {
  auto root = Create(&base_);
  auto registry = Get<omu::IServiceLocatorRegistry>(root.Get());
  FixedAnswerLocator none(omu::errNoInterface);
  FixedAnswerLocator refusing(omu::errNotImplemented);
  FixedAnswerLocator later(omu::errNoInterface);
  EXPECT_EQ(registry->AddServiceLocator(nullptr), omu::errInvalidArgument);
  // A root in its own list would send each missed lookup back to itself, so it is refused like
  // null.
  EXPECT_EQ(registry->AddServiceLocator(root.Get()), omu::errInvalidArgument);
  ASSERT_EQ(registry->AddServiceLocator(&none), omu::sOk);
  ASSERT_EQ(registry->AddServiceLocator(&refusing), omu::sOk);
  ASSERT_EQ(registry->AddServiceLocator(&later), omu::sOk);
  // A locator can be attached once. The refused second attempt leaves the list unchanged, which is
  // why the lookup below asks none a single time.
  EXPECT_EQ(registry->AddServiceLocator(&none), omu::errAlreadyDone);
  void* out = nullptr;
  // The search goes from none, whose errNoInterface means go on, to refusing, whose
  // errNotImplemented ends it and becomes the result. So later is not asked at all.
  EXPECT_EQ(root->GetInterface(0x12345678, 0, &out), omu::errNotImplemented);
  EXPECT_EQ(none.asked(), 1);
  EXPECT_EQ(refusing.asked(), 1);
  EXPECT_EQ(later.asked(), 0);

  FixedAnswerLocator never(omu::errNoInterface);
  EXPECT_EQ(registry->RemoveServiceLocator(&never), omu::errNotFound);
  EXPECT_EQ(registry->RemoveServiceLocator(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(registry->RemoveServiceLocator(&refusing), omu::sOk);
  EXPECT_EQ(refusing.refs(), 0);
  // With refusing removed the same lookup runs to the end of the list: later is asked for the
  // first time, and the miss is reported as errNoInterface.
  EXPECT_EQ(root->GetInterface(0x12345678, 0, &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(later.asked(), 1);

  ShutDown(root.Get());
  EXPECT_EQ(none.refs(), 0);
  EXPECT_EQ(later.refs(), 0);
  EXPECT_EQ(registry->AddServiceLocator(&never), omu::errInvalidState);
  // none was attached until the shutdown, yet removing it gives errInvalidState and not
  // errNotFound: the state is judged before the list.
  EXPECT_EQ(registry->RemoveServiceLocator(&none), omu::errInvalidState);
  registry.Reset();
  root.Reset();
  ExpectNothingLeft();
}

TEST_F(RootServiceLocatorTest, ClientServicesAreFoundAfterTheBuiltinsAndTheAttachedLocators) {
  auto root = Create(&base_);
  ClientService client;
  // One id collides with a built-in service and the other belongs to the client alone, so the two
  // together show each place in the lookup order.
  const uint32 ids[] = {OMU_UUID_OF(omu::IThreadPool), 0x12345678};
  auto services = Get<omu::IServiceRegistry>(root.Get());
  // The ids are passed as a begin and an end pointer, with the end one past the last, so ids + 2
  // covers both.
  ASSERT_EQ(services->RegisterService(7, ids, ids + 2, &client), omu::sOk);
  objptr_t<omu::IObject> found;
  EXPECT_EQ(root->GetInterface(OMU_UUID_OF(omu::IThreadPool), 0, found.RefVoid()), omu::sOk);
  objptr_t<omu::IThreadPool> builtin = Get<omu::IThreadPool>(root.Get());
  EXPECT_EQ(static_cast<void*>(found.Get()), static_cast<void*>(builtin.Get()));
  // Key 7 misses the built-in pool and reaches the client's entry.
  EXPECT_EQ(root->GetInterface(OMU_UUID_OF(omu::IThreadPool), 7, found.RefVoid()), omu::sOk);
  EXPECT_EQ(found.Get(), &client);
  FixedAnswerLocator answering(omu::sOk, builtin.Get());
  ASSERT_EQ(Get<omu::IServiceLocatorRegistry>(root.Get())->AddServiceLocator(&answering), omu::sOk);
  // The client has an entry for exactly this id and key, but the attached locator is asked earlier
  // and answers with the built-in pool, so the client isn't reached.
  EXPECT_EQ(root->GetInterface(0x12345678, 7, found.RefVoid()), omu::sOk);
  EXPECT_EQ(static_cast<void*>(found.Get()), static_cast<void*>(builtin.Get()));
  found.Reset();
  builtin.Reset();
  services.Reset();
  ShutDownAndRelease(root);
  // Registering the client gave the root a reference to it, and the shutdown has to return it
  // because the client lives on this stack.
  EXPECT_EQ(client.refs(), 0);
  EXPECT_EQ(answering.refs(), 0);
}

// A shutdown has to stop the pool, which can't finish while one of its own threads is waiting
// inside this task. The root therefore refuses the call with errInvalidState.
TEST_F(RootServiceLocatorTest, ShutdownFromATaskOfTheRootsOwnPoolIsRefused) {
  auto root = Create(&base_);
  class ShutdownTask : public CountingTask {
   public:
    explicit ShutdownTask(omu::IServiceLocator* root) : root_(root) {}
    omu::result_t Run(void* context) override {
      objptr_t<omu::IShutdown> shutdown;
      root_->QueryInterface(OMU_UUID_OF(omu::IShutdown), shutdown.RefVoid());
      result = shutdown->Shutdown();
      // The result is stored before the base class counts the run, so once WaitForRuns returns the
      // test reads the final value.
      return CountingTask::Run(context);
    }
    std::atomic<omu::result_t> result{omu::sOk};

   private:
    // Borrowed, so the task itself doesn't keep the root alive.
    omu::IServiceLocator* const root_;
  } task(root.Get());
  auto pool = Get<omu::IThreadPool>(root.Get());
  ASSERT_EQ(pool->AddTask(&task, 0), omu::sOk);
  ASSERT_TRUE(task.WaitForRuns(1));
  // WaitForRuns can return while Run is still on its way out, so the pool is asked to finish with
  // the task before the test goes on.
  EXPECT_EQ(pool->WaitTask(&task), omu::sOk);
  EXPECT_EQ(task.result.load(), omu::errInvalidState);
  EXPECT_TRUE(tracer_.HasMessageContaining(
      "RootServiceLocator\tShutdown(): refused on a thread of the locator's own thread pool"));
  // The refused call changed nothing: the pool is still served, and the shutdown from the test's
  // own thread below succeeds.
  EXPECT_TRUE(Get<omu::IThreadPool>(root.Get()));
  pool.Reset();
  ShutDownAndRelease(root);
}

}  // namespace
