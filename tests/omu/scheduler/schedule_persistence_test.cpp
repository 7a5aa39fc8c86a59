// Loading and saving the schedule table through the storage serializer onto
// the in-memory storage tree.
#include <gtest/gtest.h>

#include "scheduler_fixture.h"
#include "stored_entries.h"

namespace sched_test {

namespace {

// Checks what the scheduler reads from and writes to an in-memory storage tree that outlives each
// scheduler in a test. Most tests follow one path: create a scheduler, change its table or the
// stored nodes, release it, then create another on the same environment and compare rows, nodes,
// flush counts and trace messages. The helpers work on the stored side and on the loaded side, so
// a test can tell a row that was skipped on load from one that is gone from storage. Faults come
// from the storage's failure switches, from damaged nodes and from a serializer wrapper.
class PersistenceTest : public ::testing::Test {
 protected:
  SchedulerEnv env;

  ScheduleHolder Seconds(uint32 period, uint32 flags = 0) {
    SecondsSchedule s;
    s.periodInSeconds = period;
    s.flags = flags;
    return env.Make(s);
  }
  // Looked up anew on each call, because a save may put another node in place of the one seen
  // before.
  objptr_t<test_support::MemoryStorage> StoredSchedules() { return env.storage.root().Child("schedules"); }
  // Appends one stored row below the first "schedules" node.
  void AppendStored(const guid_t& receiver, uint32 id, ScheduleHolder schedule) {
    objptr_t<test_support::MemoryStorage> schedules = StoredSchedules();
    // The node is there once a scheduler has been created on this storage, so tests create and
    // release one before they append. A failed assertion leaves this helper but not the calling
    // test.
    ASSERT_TRUE(schedules.Get());
    // The qualification is needed: the member of the same name hides the free function.
    sched_test::AppendStored(env.serializer.Get(), schedules.Get(), receiver, id, std::move(schedule));
  }
  std::vector<uint32> Ids(SchedulerImpl* s, const guid_t& receiver) {
    types::vector_t<ScheduleDescriptor> out;
    EXPECT_EQ(s->GetSchedules(receiver, out), sOk);
    std::vector<uint32> ids;
    for (const ScheduleDescriptor& d : out) ids.push_back(d.scheduleId);
    return ids;
  }
  // A count above one would mean that a save left its new node beside the old one.
  uint32 SchedulesNodes() {
    uint32 n = 0;
    for (const std::string& name : env.storage.root().ChildNames()) n += name == "schedules";
    return n;
  }
};

TEST_F(PersistenceTest, EmptyStorageLoadsAnEmptyTableAndLeavesTheNode) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  EXPECT_TRUE(Ids(s, Guid(1)).empty());
  EXPECT_EQ(env.storage.root().ChildNames(), std::vector<std::string>{"schedules"});
  SchedulerEnv::Release(s);
}

TEST_F(PersistenceTest, RowsSurviveARestart) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  WeeklySchedule weekly;
  weekly.weekDays = 0x15;
  weekly.timeOfDay = 7200;
  weekly.flags = kFlagDisabled;
  ASSERT_EQ(s->SetSchedule(Guid(1), 1, Seconds(60)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(1), 2, env.Make(weekly)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(2), 1, Seconds(30)), sOk);
  ASSERT_EQ(s->RemoveSchedule(Guid(2), 1), sOk);
  ASSERT_EQ(s->Shutdown(), sOk);
  SchedulerEnv::Release(s);
  // Three rows were set and one was removed, so two nodes remain; a removed row must leave storage
  // as well as the table.
  EXPECT_EQ(env.storage.Descriptors().size(), 2u);

  s = env.Create();
  ASSERT_TRUE(s);
  EXPECT_EQ(Ids(s, Guid(1)), (std::vector<uint32>{1, 2}));
  EXPECT_TRUE(Ids(s, Guid(2)).empty());
  types::vector_t<ScheduleDescriptor> rows;
  s->GetSchedules(Guid(1), rows);
  EXPECT_TRUE(rows[0].nextFireTime.IsSet());
  EXPECT_EQ(ScheduleAs<WeeklySchedule>(rows[1].schedule).weekDays, 0x15);
  // Disabled rows take no part in timing.
  EXPECT_FALSE(rows[1].nextFireTime.IsSet() && rows[1].nextFireTime.GetValue() < rows[0].nextFireTime.GetValue());
  SchedulerEnv::Release(s);
}

// Reads as the storage serializer does, but a node carrying a "poison" value
// gives 0x8000004c, as an entry of a record type that cannot be found does.
class PoisonedSerializer : public IStorageSerializer {
 public:
  explicit PoisonedSerializer(IStorageSerializer* inner) : m_inner(inner) {}
  // The wrapper lives on the test's stack, so the reference counts are constants and Release
  // destroys nothing.
  uint32 AddRef() override { return 1; }
  uint32 Release() override { return 1; }
  result_t QueryInterface(uint32, void**) override { return errNoInterface; }
  result_t Serialize(const omu::detail::AnyDescrPtrBase& record, IStorage* storage) override {
    return m_inner->Serialize(record, storage);
  }
  result_t Serialize(IStorage* storage, const void* record, const SerObjDescriptor* descriptor) override {
    return m_inner->Serialize(storage, record, descriptor);
  }
  // The load goes through this overload. The marker is looked for before the inner serializer
  // runs, so a poisoned node fails whatever else it holds.
  result_t Deserialize(omu::detail::AnyDescrPtrBase& record, IStorage* storage) override {
    types::variant_t value;
    if (Succeeded(storage->GetValue("poison", &value, 0))) return errNotFound;
    return m_inner->Deserialize(record, storage);
  }
  result_t Deserialize(IStorage* storage, void** record, const SerObjDescriptor* descriptor) override {
    return m_inner->Deserialize(storage, record, descriptor);
  }

 private:
  IStorageSerializer* m_inner;
};

// Seven entries are stored with the ids 1, 2, 3, 1, 4, 5, 6. The custom kind (2), the second 1,
// the poisoned 4 and the empty 6 are dropped, which leaves 1, 3 and 5. The custom kind is
// registered here, so its entry can be read and is skipped because the scheduler does not know the
// kind.
TEST_F(PersistenceTest, BadEntriesCostOnlyThemselves) {
  env.descriptors.RegisterMetaInfo(&CustomSchedule::serObjDescriptor);
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  SchedulerEnv::Release(s);
  AppendStored(Guid(1), 1, Seconds(60));
  AppendStored(Guid(1), 2, Custom(&env.allocator, 0));
  AppendStored(Guid(1), 3, Seconds(60));
  AppendStored(Guid(1), 1, Seconds(5));
  AppendStored(Guid(1), 4, Seconds(60));
  AppendStored(Guid(1), 5, Seconds(60));
  AppendStored(Guid(1), 6, ScheduleHolder());
  types::variant_t one;
  one.assign(uint32{1});
  // Index 4 is the fifth entry appended, the one with id 4. The presence of the value is what
  // counts, not its content.
  env.storage.Descriptors()[4]->SetValue("poison", &one, 0);
  PoisonedSerializer poisoned(env.serializer.Get());
  // Must be in place before the next creation, since the table is loaded there.
  env.locator.Set(OMU_UUID_OF(IStorageSerializer), &poisoned);
  env.tracer.Clear();

  s = env.Create();
  ASSERT_TRUE(s);
  EXPECT_EQ(Ids(s, Guid(1)), (std::vector<uint32>{1, 3, 5}));
  ScheduleHolder first;
  ASSERT_EQ(s->GetSchedule(Guid(1), 1, first), sOk);
  // The first entry wins: the period is 60, not the 5 of the later duplicate.
  EXPECT_EQ(ScheduleAs<SecondsSchedule>(first).periodInSeconds, 60u);
  // The number is the custom kind's id in decimal, 0x5C000001; the 0 below is reported for the
  // entry that holds no schedule.
  EXPECT_TRUE(env.tracer.HasMessageContaining("sched\tUnknown schedule type SerId=1543503873 - skip"));
  EXPECT_TRUE(env.tracer.HasMessageContaining("sched\tUnknown schedule type SerId=0 - skip"));
  EXPECT_TRUE(env.tracer.HasMessageContaining(
      "sched\tDuplicated schedule entry found: r_01000000-0000-0000-0000-0000000000A1.1"));
  EXPECT_TRUE(env.tracer.HasMessageContaining("sched\tCannot load schedule descriptor - skip. code=0x8000004c"));
  // The rows read after the bad entry are timed like the others.
  types::vector_t<ScheduleDescriptor> rows;
  s->GetSchedules(Guid(1), rows);
  // The last row is id 5, stored right after the poisoned entry.
  EXPECT_TRUE(rows.back().nextFireTime.IsSet());
  SchedulerEnv::Release(s);
  // The wrapper goes out of scope here, before the environment does, so the locator gets the real
  // serializer back.
  env.locator.Set(OMU_UUID_OF(IStorageSerializer), static_cast<IStorageSerializer*>(env.serializer.Get()));
}

// The scheduler's eleven records, which a host may fail to register.
const SerObjDescriptor* const kSchedulerRecords[] = {
    &ScheduleConditions::serObjDescriptor, &ScheduleBase::serObjDescriptor,     &DailySchedule::serObjDescriptor,
    &ExactTimeSchedule::serObjDescriptor,  &MonthlySchedule::serObjDescriptor,  &OnStartSchedule::serObjDescriptor,
    &SecondsSchedule::serObjDescriptor,    &WeeklySchedule::serObjDescriptor,   &ScheduleDescriptor::serObjDescriptor,
    &ScheduleEntry::serObjDescriptor,      &SchedulerSettings::serObjDescriptor};

TEST_F(PersistenceTest, OwnKindsLoadWithoutTheHostsDescriptors) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  DailySchedule daily;
  daily.periodInDays = 2;
  WeeklySchedule weekly;
  weekly.weekDays = 0x15;
  MonthlySchedule monthly;
  monthly.monthDays = 0x8001;
  OnStartSchedule onStart;
  onStart.delayInSeconds = 5;
  ExactTimeSchedule exact;
  // An hour ahead, so the row does not come due while the test runs.
  exact.exactTime = datetime_t::FromValue(CurrentTime().GetValue() + kHour);
  ASSERT_EQ(s->SetSchedule(Guid(1), 1, Seconds(60)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(1), 2, env.Make(daily)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(1), 3, env.Make(weekly)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(1), 4, env.Make(monthly)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(1), 5, env.Make(onStart)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(1), 6, env.Make(exact)), sOk);
  ASSERT_EQ(s->Shutdown(), sOk);
  SchedulerEnv::Release(s);
  // Done after the release, so the rows were saved with the descriptors present and must now load
  // without them.
  for (const SerObjDescriptor* d : kSchedulerRecords) env.descriptors.Unregister(d->serializationId);
  env.tracer.Clear();

  // In the order of the ids set above: kinds[i] belongs to schedule id i + 1.
  const uint32 kinds[] = {SecondsSchedule::serObjId, DailySchedule::serObjId,   WeeklySchedule::serObjId,
                          MonthlySchedule::serObjId, OnStartSchedule::serObjId, ExactTimeSchedule::serObjId};
  // The first run reads rows saved with the host's descriptors, the second reads rows saved
  // without them, so both loading and writing are covered.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first load" : "after a save");
    s = env.Create();
    ASSERT_TRUE(s);
    types::vector_t<ScheduleDescriptor> rows;
    ASSERT_EQ(s->GetSchedules(Guid(1), rows), sOk);
    // The row added at the end of each run belongs to another receiver, so this count is six both
    // times.
    ASSERT_EQ(rows.size(), 6u);
    for (uint32 i = 0; i < 6; ++i) {
      EXPECT_EQ(rows[i].scheduleId, i + 1);
      EXPECT_EQ(HeldScheduleId(rows[i].schedule), kinds[i]);
    }
    EXPECT_EQ(ScheduleAs<WeeklySchedule>(rows[2].schedule).weekDays, 0x15);
    EXPECT_EQ(ScheduleAs<MonthlySchedule>(rows[3].schedule).monthDays, 0x8001u);
    EXPECT_FALSE(env.tracer.HasMessageContaining("Unknown schedule type"));
    // A change makes the next save write the table again.
    ASSERT_EQ(s->SetSchedule(Guid(2), 1, Seconds(30)), sOk);
    ASSERT_EQ(s->Shutdown(), sOk);
    SchedulerEnv::Release(s);
  }
}

TEST_F(PersistenceTest, EntriesThatCannotBeReadAreKeptByEverySave) {
  env.descriptors.RegisterMetaInfo(&CustomSchedule::serObjDescriptor);
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  SchedulerEnv::Release(s);
  AppendStored(Guid(1), 1, Seconds(60));
  AppendStored(Guid(1), 2, Custom(&env.allocator, 77));
  AppendStored(Guid(1), 3, ScheduleHolder());
  // The host no longer knows the custom kind.
  env.descriptors.Unregister(CustomSchedule::serObjId);
  env.tracer.Clear();

  s = env.Create();
  ASSERT_TRUE(s);
  EXPECT_EQ(Ids(s, Guid(1)), std::vector<uint32>{1});
  EXPECT_TRUE(env.tracer.HasMessageContaining("sched\tUnknown schedule type SerId=1543503873 - skip"));
  EXPECT_TRUE(env.tracer.HasMessageContaining("sched\tUnknown schedule type SerId=0 - skip"));
  // Two saves: the second one finds the kept entries where the first put them.
  ASSERT_EQ(s->SetSchedule(Guid(1), 4, Seconds(30)), sOk);
  // Removing the one row that loaded at the start leaves id 4 as the scheduler's own row, next to
  // the two kept entries.
  ASSERT_EQ(s->RemoveSchedule(Guid(1), 1), sOk);
  ASSERT_EQ(s->Shutdown(), sOk);
  SchedulerEnv::Release(s);

  // Registered again so that ReadStored can decode the custom entry and its payload of 77 can be
  // compared.
  env.descriptors.RegisterMetaInfo(&CustomSchedule::serObjDescriptor);
  const std::vector<ScheduleEntry> stored = ReadStored(env.serializer.Get(), StoredSchedules().Get());
  ASSERT_EQ(stored.size(), 3u);
  // Own rows come first, then the kept entries in their stored order: 4, 2, 3.
  EXPECT_EQ(stored[0].schedule.scheduleId, 4u);
  ExpectCustomEntry(stored[1], Guid(1), 2, 77);
  EXPECT_EQ(stored[2].schedule.scheduleId, 3u);
  EXPECT_TRUE(stored[2].schedule.schedule.empty());
  EXPECT_EQ(SchedulesNodes(), 1u);
}

TEST_F(PersistenceTest, FailedCreationWritesNothingBack) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->SetSchedule(Guid(1), 1, Seconds(60)), sOk);
  ASSERT_EQ(s->Shutdown(), sOk);
  SchedulerEnv::Release(s);
  // Taken after the shutdown, which flushes too, so a later difference can come from the failed
  // creation alone.
  const int flushes = env.storage.flushes();
  const std::vector<objptr_t<test_support::MemoryStorage>> before = env.storage.Descriptors();
  // A stored entry that the serializer cannot read fails the load.
  types::variant_t bad;
  bad.assign(uint32{0x12345678});
  // The damaged id makes the read fail with an error that ends the whole load, unlike errNotFound,
  // which costs just the one entry.
  before[0]->SetValue("unique_id", &bad, 0);

  result_t result = sOk;
  EXPECT_EQ(env.Create(&result), nullptr);
  EXPECT_TRUE(Failed(result));
  EXPECT_EQ(env.storage.flushes(), flushes);
  EXPECT_EQ(SchedulesNodes(), 1u);
  uint32 id = 0;
  types::variant_t stored;
  // Binds the variant to the local variable, so GetValue puts the stored number into id.
  stored.assign_ref(types::vtUInt32, &id);
  ASSERT_EQ(env.storage.Descriptors()[0]->GetValue("unique_id", &stored, 0), sOk);
  // The damaged value itself is the evidence: a save from the failed scheduler would have replaced
  // it or dropped the node.
  EXPECT_EQ(id, 0x12345678u) << "the stored entry was written again";
}

TEST_F(PersistenceTest, SavingWithoutAChangeOnlyFlushes) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->SetSchedule(Guid(1), 1, Seconds(60)), sOk);
  // SetSchedule has already saved the row, so the table has no unsaved change when Shutdown runs.
  const int flushes = env.storage.flushes();
  const std::vector<objptr_t<test_support::MemoryStorage>> before = env.storage.Descriptors();
  ASSERT_EQ(s->Shutdown(), sOk);
  // One flush more, even though there was nothing to write.
  EXPECT_EQ(env.storage.flushes(), flushes + 1);
  // The stored node is the one written before: nothing was rewritten.
  EXPECT_EQ(env.storage.Descriptors()[0]->ChildNames(), before[0]->ChildNames());
  EXPECT_EQ(env.storage.Descriptors().size(), 1u);
  SchedulerEnv::Release(s);
}

TEST_F(PersistenceTest, FailedSaveKeepsTheStoredRowsAndIsReported) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  ASSERT_EQ(s->SetSchedule(Guid(1), 1, Seconds(60)), sOk);
  ASSERT_EQ(env.storage.Descriptors().size(), 1u);
  const int flushes = env.storage.flushes();

  // The next save can write one descriptor node and no more.
  env.storage.SetFailDescriptorAfter(1);
  // Succeeds although its save fails: the row is in the table, and the error shows in the trace
  // and in the result of Shutdown. The table now needs two nodes, for ids 1 and 2, and the storage
  // allows one.
  ASSERT_EQ(s->SetSchedule(Guid(1), 2, Seconds(60)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(1), 3, Seconds(60)), sOk);
  env.tracer.Clear();
  // The change is still unsaved, so Shutdown tries again and returns the storage's error, the
  // 0x80000062 of the messages below.
  EXPECT_EQ(s->Shutdown(), errOutOfSpace);
  EXPECT_TRUE(env.tracer.HasMessageContaining("sched\tCannot add schedule descriptor node. code=0x80000062"));
  EXPECT_TRUE(env.tracer.HasMessageContaining("sched\tCannot save schedules to persistent storage. code=0x80000062"));
  // An incomplete save must not be flushed, or a partial table could reach the medium.
  EXPECT_EQ(env.storage.flushes(), flushes);
  // The node a load opens still holds the last complete save.
  EXPECT_EQ(env.storage.Descriptors().size(), 1u);
  SchedulerEnv::Release(s);

  // A negative count lifts the limit, so the new scheduler can save again.
  env.storage.SetFailDescriptorAfter(-1);
  s = env.Create();
  ASSERT_TRUE(s);
  // Ids 2 and 3 existed in memory only and are gone; id 1 comes from the last complete save.
  EXPECT_EQ(Ids(s, Guid(1)), std::vector<uint32>{1});
  ASSERT_EQ(s->SetSchedule(Guid(1), 4, Seconds(60)), sOk);
  EXPECT_EQ(SchedulesNodes(), 1u);
  // Ids 1 and 4. Together with the single node this shows that nothing of the failed saves is left
  // behind.
  EXPECT_EQ(env.storage.Descriptors().size(), 2u);
  SchedulerEnv::Release(s);
}

TEST_F(PersistenceTest, FailedFlushIsReported) {
  SchedulerImpl* s = env.Create();
  ASSERT_TRUE(s);
  env.storage.SetFailFlush(true);
  env.tracer.Clear();
  // A failed flush does not fail the call either; here the trace is the first sign of it.
  ASSERT_EQ(s->SetSchedule(Guid(1), 1, Seconds(60)), sOk);
  EXPECT_TRUE(env.tracer.HasMessageContaining("sched\tCannot save schedules to persistent storage. code=0x80000059"));
  // The error code is the 0x80000059 traced above, now returned to the caller.
  EXPECT_EQ(s->Shutdown(), errMediaError);
  SchedulerEnv::Release(s);
}

TEST_F(PersistenceTest, MissingStorageFailsTheCreation) {
  env.locator.Set(OMU_UUID_OF(IPersistentStorage), nullptr);
  result_t result = sOk;
  EXPECT_EQ(env.Create(&result), nullptr);
  EXPECT_EQ(result, errNoInterface);
  // Two messages are expected: the scheduler names the interface it lacks, and the construction as
  // a whole is reported as failed.
  EXPECT_TRUE(env.tracer.HasMessageContaining("sched\tCannot get IPersistentStorage interface. code=0x80000001"));
  EXPECT_TRUE(env.tracer.HasMessageContaining("Failed to construct object; result = "));
}

}  // namespace
}  // namespace sched_test
