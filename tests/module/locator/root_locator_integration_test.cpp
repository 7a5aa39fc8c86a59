// A root service locator over a counting allocator, used as a program would:
// every class id of the module's tables created under it, and each built-in
// service used once (a trace through the framework tracer into a rotating
// file, a pool task, a timer tick, a delivered schedule, a record through the
// XML, JSON and registry storages, a cached read). After Shutdown nothing the
// tree took from the allocator is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "omu/cache/memory_cache_manager.h"
#include "omu/metainfo/metainfo_interfaces.h"
#include "omu/module/class_lookup.h"
#include "omu/registries/registry_interfaces.h"
#include "omu/scheduler/ischeduler.h"
#include "omu/serialization/storage_serializer/istorage_serializer.h"
#include "omu/storage/json/json_storage_factory.h"
#include "omu/storage/registry/iregistry_storage_factory.h"
#include "omu/storage/xml/ixml_storage.h"
#include "omu/threading/ishutdown.h"
#include "omu/threading/ithread_pool.h"
#include "omu/threading/itimer.h"
#include "omu/threading/thread_settings.h"
#include "omu/trace/trace.h"
#include "omu/tracer/irotate_file_channel.h"
#include "omu/tracer/itracer_configurator.h"
#include "omu/scheduler/scheduler_fixture.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/fake_data_source.h"
#include "support/memory_io.h"
#include "support/registry_sandbox.h"
#include "support/temp_dir.h"
#include "support/test_locator.h"
#include "zulframework/locator/root_service_locator.h"

namespace {

using omu::objptr_t;
using omu::uint32;
using sched_test::Eventually;

// Every class id of the serialization table, the services table and the
// module's own entry.
const uint32 kClassIds[] = {
    // serialization table
    0x7bbedf0d, 0x79131e29, 0xa5fd79b7, 0x66053a85, 0x624d978f, 0x6332d8fd, 0x0d08a85c, 0x6df6c1d8,
    0x7000ce82, 0x51efb850, 0x3138f78d,
    // services table
    0x1b494082, 0x81ac2edf, 0x002849bc, 0x16fafd30, 0x45d26b24, 0x9ec3658a, 0x50bcfefb, 0xb493890b,
    0xc916b7e2, 0x3d3c6b28, 0xd175b2a3, 0x9e242d65, 0xcfc85774, 0x50346620, 0x4887d3f5, 0x27c14243,
    0xd7f83506, 0x59e90960, 0xa762e747, 0x88130f32, 0x525425f5, 0xe8a0f48b, 0xca52fe06,
    // the module's list of proxy/stub factories
    0x2839fb5e,
};

// A task that counts its runs.
class CountingTask : public omu::IRunnable {
 public:
  // The tasks live on a test's stack, so the count is a constant and Release doesn't delete. The
  // test has to keep a task in scope until the pool or the timer is done with it.
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  omu::result_t Run(void*) override {
    ++runs;
    return omu::sOk;
  }
  // Atomic because Run is called on a pool thread while the test thread reads the count.
  std::atomic<int> runs{0};
};

// Each test gets a fresh root under base_, which supplies the counting allocator and the capturing
// tracer. Services come from Get, new objects from Create, and a test ends with
// ShutDownAndExpectNothingLeft, which reads the counters of these helpers.
class RootLocatorIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    objptr_t<omu::IObjectFactory> factory;
    ASSERT_EQ(omu::GetObjectFactory(omu::services::RootServiceLocator::kClassId, factory.Ref()), omu::sOk);
    // The base locator is handed over at creation, because the root takes its allocator and tracer
    // from there.
    ASSERT_EQ(factory->CreateInstance(&base_, OMU_UUID_OF(omu::IServiceLocator), root_.RefVoid()), omu::sOk);
    // The scheduler keeps its schedules in the host's persistent storage.
    const uint32 ids[] = {OMU_UUID_OF(omu::scheduler::IPersistentStorage)};
    // The ids are passed as a begin and end pair, here a range of one. The storage is registered
    // before a test creates a scheduler, which needs it.
    ASSERT_EQ(Get<omu::IServiceRegistry>()->RegisterService(1, ids, ids + 1, &schedules_), omu::sOk);
    RegisterModuleDescriptors();
  }

  // The descriptors the serializers look up by id: the module's services set.
  void RegisterModuleDescriptors() {
    // The set is itself one of the module's classes; it is needed while its descriptors are copied
    // over and is released on return.
    objptr_t<omu::IStructMetaInfoRegistry> set = Create<omu::IStructMetaInfoRegistry>(0xca52fe06);
    ASSERT_TRUE(set);
    omu::types::vector_t<uint32> ids;
    ASSERT_EQ(set->GetIds(ids), omu::sOk);
    auto provider = Get<omu::IMetaInfoProvider>();
    for (uint32 id : ids) {
      const omu::SerObjDescriptor* descriptor = nullptr;
      ASSERT_EQ(set->GetMetaInfo(id, &descriptor), omu::sOk);
      // The set only lists descriptors. Registering each with the root's provider is what lets the
      // serializers fetched from the root resolve them.
      ASSERT_EQ(provider->RegisterMetaInfo(descriptor), omu::sOk);
    }
  }

  // Asks the root for a service and returns an owned reference, or an empty pointer after a
  // reported failure. The caller must let go of it before the final leak check, as a held service
  // keeps memory and references alive.
  template <class I>
  objptr_t<I> Get(uint32 key = OMU_SERVICEKEY_ANY) {
    objptr_t<I> service;
    EXPECT_EQ(root_->GetInterface(OMU_UUID_OF(I), key, service.RefVoid()), omu::sOk);
    return service;
  }

  // Creates a new object by class id with the root as its locator, so the object finds the
  // services it needs there. The interface defaults to that of I; passing 0 instead takes the
  // object without naming an interface.
  template <class I>
  objptr_t<I> Create(uint32 classId, uint32 iid = OMU_UUID_OF(I)) {
    objptr_t<omu::IObjectFactory> factory;
    EXPECT_EQ(omu::GetObjectFactory(classId, factory.Ref()), omu::sOk) << std::hex << classId;
    objptr_t<I> object;
    // EXPECT doesn't end the function, so a failed lookup must not be followed by a call through
    // an empty pointer.
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(root_.Get(), iid, object.RefVoid()), omu::sOk) << std::hex << classId;
    }
    return object;
  }

  // Not every class has a shutdown step, so a refused query is no failure here.
  static void ShutDownIfItCan(omu::IObject* object) {
    objptr_t<omu::IShutdown> shutdown;
    if (omu::Succeeded(object->QueryInterface(OMU_UUID_OF(omu::IShutdown), shutdown.RefVoid()))) {
      // Error codes are negative, so this accepts sOk and other success codes.
      EXPECT_GE(shutdown->Shutdown(), omu::sOk);
    }
  }

  // Saves record into a fresh node of storage and reads it back from reopened.
  void SaveAndLoad(omu::IStorage* storage, const std::function<objptr_t<omu::IStorage>()>& reopen) {
    // The serializer comes from the root, so it finds the descriptors that SetUp registered.
    auto serializer = Get<omu::IStorageSerializer>();
    omu::ThreadPoolSettings saved;
    // Different numbers for the two limits, so a swap of the fields would show after loading.
    saved.minimumThreads = 3;
    saved.maximumThreads = 9;
    saved.asyncReservation = true;
    {
      // Released at the end of the block, before the storage is opened a second time.
      objptr_t<omu::IStorage> node;
      ASSERT_EQ(storage->AppendNode("settings", node.Ref()), omu::sOk);
      // Pairs the untyped object pointer with its descriptor; the serializer learns the fields
      // from the descriptor, not from the C++ type.
      const omu::anydescrptr_t<void> holder(&saved, &omu::ThreadPoolSettings::serObjDescriptor, nullptr);
      ASSERT_EQ(serializer->Serialize(holder, node.Get()), omu::sOk);
      // Has to come before reopen: the XML and JSON callbacks copy the bytes present at that
      // moment, so an unflushed record would be missing from the copy.
      ASSERT_EQ(storage->Flush(), omu::sOk);
    }
    objptr_t<omu::IStorage> reopened = reopen();
    ASSERT_TRUE(reopened);
    objptr_t<omu::IStorage> node;
    ASSERT_EQ(reopened->GetNode("settings", node.Ref()), omu::sOk);
    // A separate object, so the values compared below come out of the storage and not from the
    // record that was saved.
    omu::ThreadPoolSettings loaded;
    omu::anydescrptr_t<void> holder(&loaded, &omu::ThreadPoolSettings::serObjDescriptor, nullptr);
    ASSERT_EQ(serializer->Deserialize(holder, node.Get()), omu::sOk);
    EXPECT_EQ(loaded.minimumThreads, 3u);
    EXPECT_EQ(loaded.maximumThreads, 9u);
    EXPECT_TRUE(loaded.asyncReservation);
  }

  // Life-cycle traces are fine; failures and warnings are not.
  void ExpectNoFailureTraced() {
    // A lower level is more severe. The level 300 of a failed creation would fail this check.
    for (const auto& message : tracer_.Messages()) EXPECT_GT(message.level, 500) << message.text;
  }

  // Last step of a test. Services the test still holds must be released before the call, or the
  // counters can't reach zero.
  void ShutDownAndExpectNothingLeft() {
    objptr_t<omu::IShutdown> shutdown;
    ASSERT_EQ(root_->QueryInterface(OMU_UUID_OF(omu::IShutdown), shutdown.RefVoid()), omu::sOk);
    EXPECT_EQ(shutdown->Shutdown(), omu::sOk);
    // This pointer is a reference to the root itself; with it still held, the Reset below would
    // not be the last release.
    shutdown.Reset();
    root_.Reset();
    EXPECT_EQ(allocator_.live(), 0);
    EXPECT_EQ(allocator_.bad_frees(), 0);
    EXPECT_EQ(allocator_.refs(), 0);
    EXPECT_EQ(tracer_.References(), 0);
    EXPECT_EQ(base_.refs(), 0);
    // The scheduler was given the receiver, so a zero here shows that the reference was dropped.
    EXPECT_EQ(receiver_.refs(), 0);
  }

  test_support::TempDir dir_;
  // Owns the byte copies that reopened storages read from. They are made inside a callback but
  // used after it returns, so they are kept until the fixture goes.
  std::vector<std::unique_ptr<test_support::MemoryIO>> reopenedIos_;
  test_support::RegistrySandbox registry_;
  sched_test::PersistentMemory schedules_;
  sched_test::Receiver receiver_;
  test_support::FakeDataSource source_{std::vector<omu::uint8>{'c', 'a', 'c', 'h', 'e', 'd'}};
  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer tracer_;
  test_support::TestLocator base_{&allocator_, &tracer_};
  // Declared last and so destroyed first: if a failed ASSERT leaves the root set, it still finds
  // its base, tracer and allocator alive.
  objptr_t<omu::IServiceLocator> root_;
};

TEST_F(RootLocatorIntegration, EveryClassIdOfTheTablesCreatesItsObjectUnderTheRoot) {
  for (uint32 classId : kClassIds) {
    // Interface id 0 lets one call fit classes that have no other interface in common.
    objptr_t<omu::IObject> object = Create<omu::IObject>(classId, 0);
    ASSERT_TRUE(object) << std::hex << classId;
    // Called while the object is still held; its last reference goes at the end of the loop pass.
    ShutDownIfItCan(object.Get());
  }
  ExpectNoFailureTraced();
  ShutDownAndExpectNothingLeft();
}

TEST_F(RootLocatorIntegration, EachBuiltinServiceDoesItsWorkAndShutdownLeavesNothing) {
  // A trace through the framework tracer into a rotating file.
  {
    // Created by class id, since a lookup in the root would answer with the capturing tracer of
    // the base.
    auto tracer = Create<omu::ITracer>(0x16fafd30);
    auto channels = Create<omu::tracer::IRotateFileChannelFactory>(0xc916b7e2);
    omu::tracer::RotateFileChannelSettings settings;
    settings.prefix = u"root";
    const std::u16string folder(dir_.path().begin(), dir_.path().end());
    settings.directory.assign(folder.data(), folder.size());
    objptr_t<omu::tracer::IChannel> channel;
    ASSERT_EQ(channels->CreateChannel(&settings, channel.Ref()), omu::sOk);
    objptr_t<omu::tracer::ITracerConfigurator> configurator;
    ASSERT_EQ(tracer->QueryInterface(OMU_UUID_OF(omu::tracer::ITracerConfigurator), configurator.RefVoid()),
              omu::sOk);
    ASSERT_EQ(configurator->SetChannel(channel.Get()), omu::sOk);
    OMU_TRACE(tracer, 800) << "through the root's tree, " << 42;
    // Detaches the channel, so the tracer doesn't keep it alive. With the block's pointers gone as
    // well, the file can be read below.
    ASSERT_EQ(configurator->SetChannel(nullptr), omu::sOk);
  }
  const std::vector<std::string> files = dir_.Entries();
  // A single file is expected, and the next line depends on there being one.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_THAT(test_support::TempDir::ReadFile(dir_.File(files[0])), ::testing::HasSubstr("through the root's tree, 42"));

  // A task on the pool and a tick of the timer, which runs on the pool.
  auto pool = Get<omu::IThreadPool>();
  CountingTask task;
  ASSERT_EQ(pool->AddTask(&task, 0), omu::sOk);
  // Returns when the task has finished, so the count can be read at once without polling.
  ASSERT_EQ(pool->WaitTask(&task), omu::sOk);
  EXPECT_EQ(task.runs.load(), 1);
  auto timer = Get<omu::ITimer>();
  CountingTask tick;
  ASSERT_EQ(timer->StartOnce(&tick, 1), omu::sOk);
  // The tick arrives on another thread and there is no task to wait for here, so the count is
  // polled.
  EXPECT_TRUE(Eventually([&] { return tick.runs.load() == 1; }));

  // A schedule delivered by the scheduler through the timer and the pool.
  {
    auto scheduler = Create<omu::scheduler::IScheduler>(0xa762e747);
    ASSERT_TRUE(scheduler);
    objptr_t<omu::scheduler::ISchedulerConstruct> construct;
    ASSERT_EQ(scheduler->QueryInterface(OMU_UUID_OF(omu::scheduler::ISchedulerConstruct), construct.RefVoid()),
              omu::sOk);
    // The scheduler is set up in two steps: the factory creates it, and Construct must succeed
    // before it is used.
    ASSERT_EQ(construct->Construct(1), omu::sOk);
    const omu::guid_t id = sched_test::Guid(1);
    // Receiver and schedule share the same id, which is how the schedule set below finds its way
    // to receiver_.
    ASSERT_EQ(scheduler->AttachReceiver(id, &receiver_), omu::sOk);
    auto allocator = Get<omu::IAllocator>();
    // An on-start schedule is due when scheduling starts, so the receiver and the schedule are
    // both in place before StartScheduling.
    ASSERT_EQ(scheduler->SetSchedule(id, 7, omu::scheduler::MakeSchedule<omu::scheduler::OnStartSchedule>(allocator.Get())),
              omu::sOk);
    ASSERT_EQ(scheduler->StartScheduling(), omu::sOk);
    EXPECT_TRUE(Eventually([&] { return receiver_.Calls(7) == 1; }));
    // Scheduling stops first, then the scheduler is shut down while this block still holds it, so
    // its work is over before the root's shutdown.
    ASSERT_EQ(scheduler->StopScheduling(), omu::sOk);
    ShutDownIfItCan(scheduler.Get());
  }

  // A record saved and loaded through the XML, JSON and registry storages.
  {
    // Declared before the storage that writes into it, so it outlives that storage.
    test_support::MemoryIO io;
    auto xml = Get<omu::IXmlStorageFactory2>();
    const omu::types::string_t rootName("root");
    objptr_t<omu::IStorage> storage;
    ASSERT_EQ(xml->CreateNew(&io, &rootName, storage.Ref()), omu::sOk);
    // The reopened storage gets a copy of the bytes, so the record is parsed from what was written
    // and not taken from the first storage's memory.
    SaveAndLoad(storage.Get(), [&] {
      test_support::MemoryIO* copy = new test_support::MemoryIO(io.content());
      reopenedIos_.emplace_back(copy);
      objptr_t<omu::IStorage> reopened;
      EXPECT_EQ(xml->Open(copy, true, reopened.Ref()), omu::sOk);
      return reopened;
    });
    // The node name must appear in the output as readable text.
    EXPECT_THAT(io.content(), ::testing::HasSubstr("settings"));
  }
  {
    test_support::MemoryIO io;
    auto json = Create<omu::IJsonStorageFactory>(0x0d08a85c);
    objptr_t<omu::IStorage> storage;
    ASSERT_EQ(json->CreateNew(&io, nullptr, storage.Ref()), omu::sOk);
    SaveAndLoad(storage.Get(), [&] {
      test_support::MemoryIO* copy = new test_support::MemoryIO(io.content());
      reopenedIos_.emplace_back(copy);
      objptr_t<omu::IStorage> reopened;
      EXPECT_EQ(json->Open(copy, true, nullptr, reopened.Ref()), omu::sOk);
      return reopened;
    });
  }
  {
    auto registry = Get<omu::IRegistryStorageFactory2>();
    objptr_t<omu::IStorage> storage;
    ASSERT_EQ(registry->CreateInstance("hkcu\\Software\\RootIntegration", nullptr, true, storage.Ref()), omu::sOk);
    // There are no bytes to copy here: both storages name the same key of the registry sandbox,
    // and the second finds the record through it.
    SaveAndLoad(storage.Get(), [&] {
      objptr_t<omu::IStorage> reopened;
      EXPECT_EQ(registry->CreateInstance("hkcu\\Software\\RootIntegration", nullptr, false, reopened.Ref()),
                omu::sOk);
      return reopened;
    });
  }

  // A read through the memory cache.
  {
    auto constructor = Get<omu::IMemoryCacheManagerConstructor>();
    const omu::MemoryCacheLimits limits = {1 << 20, 2 << 20, 0};
    // The limits must be set before the manager is used. Constructor and manager are two
    // interfaces of one object, so the query below reaches the instance set up here.
    ASSERT_EQ(constructor->Construct(&limits), omu::sOk);
    objptr_t<omu::IMemoryCacheManager> manager;
    ASSERT_EQ(constructor->QueryInterface(OMU_UUID_OF(omu::IMemoryCacheManager), manager.RefVoid()), omu::sOk);
    omu::CachedSourceSettings settings;
    // With sectors of 4 bytes, the 6 bytes of source_ fill one sector and half of the next, so the
    // read below has to join a full and a partial sector.
    settings.sectorSize = 4;
    objptr_t<omu::IDataSource> cached;
    ASSERT_EQ(manager->CreateCachedSource(&settings, &source_, cached.Ref()), omu::sOk);
    omu::uint8 bytes[6] = {};
    omu::ByteRange range = {bytes, bytes + 6};
    ASSERT_EQ(cached->Read(0, &range), omu::sOk);
    EXPECT_EQ(std::string(bytes, bytes + 6), "cached");
  }

  ExpectNoFailureTraced();
  // The timer and the pool were taken at function scope, so they are released by hand before the
  // leak check; the other services went with their blocks.
  timer.Reset();
  pool.Reset();
  ShutDownAndExpectNothingLeft();
  // The cache held the source; a zero shows that the shutdown let go of it.
  EXPECT_EQ(source_.refs(), 0);
}

}  // namespace
