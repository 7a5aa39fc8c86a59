// The schedule table saved into a real document (XML file, JSON stream) and
// loaded again by a new scheduler over a newly opened tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "omu/rtl/object.h"
#include "omu/storage/json/json_storage_factory.h"
#include "omu/storage/xml/xml_storage_factory.h"
#include "omu/text/conversions.h"
#include "scheduler_fixture.h"
#include "stored_entries.h"
#include "support/memory_io.h"
#include "support/temp_dir.h"

namespace sched_test {
namespace {

// Restarts a scheduler over one document per test, with the same steps run for XML and for JSON.
// Open gives the root of the document, Start wraps it in a tree and publishes that through the
// locator before the scheduler is created, and Stop tears this down in reverse, so the next Start
// has to read its rows back from the file or the stream. The last test stands apart: it opens JSON
// that holds no schedule table and checks that the failed creation leaves the text as it was.
class PersistenceFilesTest : public ::testing::TestWithParam<const char*> {
 protected:
  objptr_t<IStorage> Open() {
    objptr_t<IStorage> root;
    if (std::string(GetParam()) == "Xml") {
      using Factory = Object<::services::XmlStorageFactory, LocatorObjectFactory>;
      Factory* factory = nullptr;
      EXPECT_EQ(Factory::CreateInstance(&env.locator, &factory), sOk);
      const types::u16string_t path = text::ToUtf16(dir.File("schedules.xml").c_str());
      EXPECT_EQ(factory->OpenFile(&path, false, root.Ref()), sOk);
      factory->Release();
    } else {
      using Factory = Object<::services::JsonStorageFactory, LocatorObjectFactory>;
      Factory* factory = nullptr;
      EXPECT_EQ(Factory::CreateInstance(&env.locator, &factory), sOk);
      stream.Seek(0, 0, nullptr);
      // On the first call the stream is empty and has no document to parse, so one is created;
      // later calls open what the previous scheduler saved.
      if (stream.content().empty()) {
        EXPECT_EQ(factory->CreateNew(&stream, nullptr, root.Ref()), sOk);
      } else {
        EXPECT_EQ(factory->Open(&stream, false, nullptr, root.Ref()), sOk);
      }
      factory->Release();
    }
    return root;
  }

  // A scheduler over a newly opened tree of the document.
  SchedulerImpl* Start() {
    tree = std::make_unique<PersistentTree>(Open());
    env.locator.Set(OMU_UUID_OF(IPersistentStorage), static_cast<IPersistentStorage*>(tree.get()));
    return env.Create();
  }
  // The order matters: Shutdown saves while the tree is still published, and the locator entry is
  // cleared before the tree is destroyed, so it never names a dead object.
  void Stop(SchedulerImpl* s) {
    ASSERT_EQ(s->Shutdown(), sOk);
    SchedulerEnv::Release(s);
    env.locator.Set(OMU_UUID_OF(IPersistentStorage), nullptr);
    tree.reset();
  }

  test_support::TempDir dir;
  test_support::MemoryIO stream;
  SchedulerEnv env;
  // Declared last and so destroyed first, while the environment, the stream and the directory
  // behind it still exist.
  std::unique_ptr<PersistentTree> tree;
};

TEST_P(PersistenceFilesTest, RowsSurviveARestartThroughTheDocument) {
  SchedulerImpl* s = Start();
  ASSERT_TRUE(s);
  SecondsSchedule seconds;
  seconds.periodInSeconds = 90;
  WeeklySchedule weekly;
  // Bits 0, 2 and 4: a mask with gaps shows a lost or shifted bit.
  weekly.weekDays = 0x15;
  weekly.timeOfDay = 7200;
  ASSERT_EQ(s->SetSchedule(Guid(1), 1, env.Make(seconds)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(1), 2, env.Make(weekly)), sOk);
  ASSERT_EQ(s->SetSchedule(Guid(2), 7, env.Make(seconds)), sOk);
  Stop(s);

  s = Start();
  ASSERT_TRUE(s);
  types::vector_t<ScheduleDescriptor> rows;
  ASSERT_EQ(s->GetSchedules(Guid(1), rows), sOk);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].scheduleId, 1u);
  EXPECT_EQ(ScheduleAs<SecondsSchedule>(rows[0].schedule).periodInSeconds, 90u);
  EXPECT_EQ(ScheduleAs<WeeklySchedule>(rows[1].schedule).weekDays, 0x15);
  EXPECT_EQ(ScheduleAs<WeeklySchedule>(rows[1].schedule).timeOfDay, 7200u);
  rows.clear();
  ASSERT_EQ(s->GetSchedules(Guid(2), rows), sOk);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].scheduleId, 7u);
  Stop(s);
}

// An entry of a kind the scheduler does not know stays in the document, as it
// was, through the saves of a scheduler that skips it.
TEST_P(PersistenceFilesTest, EntryOfAnotherKindSurvivesTheDocument) {
  // The serializer needs this descriptor to write the custom entry below; it is unregistered
  // before the second scheduler starts.
  env.descriptors.RegisterMetaInfo(&CustomSchedule::serObjDescriptor);
  SchedulerImpl* s = Start();
  ASSERT_TRUE(s);
  objptr_t<IStorage> schedules;
  ASSERT_EQ(tree->GetNode("schedules", schedules.Ref()), sOk);
  // Written straight into the node, so the running scheduler has no such row in its table.
  AppendStored(env.serializer.Get(), schedules.Get(), Guid(3), 9, Custom(&env.allocator, 4242));
  schedules.Reset();
  ASSERT_EQ(s->Shutdown(), sOk);
  SchedulerEnv::Release(s);
  ASSERT_EQ(tree->Flush(), sOk);
  env.locator.Set(OMU_UUID_OF(IPersistentStorage), nullptr);
  tree.reset();
  env.descriptors.Unregister(CustomSchedule::serObjId);

  s = Start();
  ASSERT_TRUE(s);
  SecondsSchedule seconds;
  seconds.periodInSeconds = 90;
  // This change makes the save rewrite the table, which is when a skipped entry could get lost.
  ASSERT_EQ(s->SetSchedule(Guid(1), 1, env.Make(seconds)), sOk);
  Stop(s);

  env.descriptors.RegisterMetaInfo(&CustomSchedule::serObjDescriptor);
  tree = std::make_unique<PersistentTree>(Open());
  ASSERT_EQ(tree->GetNode("schedules", schedules.Ref()), sOk);
  const std::vector<ScheduleEntry> stored = ReadStored(env.serializer.Get(), schedules.Get());
  ASSERT_EQ(stored.size(), 2u);
  // The scheduler's own rows are written first and the kept entries after them.
  EXPECT_EQ(stored[0].schedule.scheduleId, 1u);
  ExpectCustomEntry(stored[1], Guid(3), 9, 4242);
}

INSTANTIATE_TEST_SUITE_P(Documents, PersistenceFilesTest, ::testing::Values("Xml", "Json"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return info.param; });

// A JSON document that is no storage tree of schedules fails the creation,
// and the failed scheduler writes nothing back into it.
TEST(PersistenceFilesCreation, FailedCreationLeavesTheDocumentAlone) {
  SchedulerEnv env;
  // Well-formed JSON, so the factory opens it and the failure comes from the scheduler's creation.
  test_support::MemoryIO stream(std::string("[1,2,3]"));
  using Factory = Object<::services::JsonStorageFactory, LocatorObjectFactory>;
  Factory* factory = nullptr;
  ASSERT_EQ(Factory::CreateInstance(&env.locator, &factory), sOk);
  objptr_t<IStorage> root;
  ASSERT_EQ(factory->Open(&stream, false, nullptr, root.Ref()), sOk);
  factory->Release();
  PersistentTree tree(root);
  env.locator.Set(OMU_UUID_OF(IPersistentStorage), static_cast<IPersistentStorage*>(&tree));
  result_t result = sOk;
  EXPECT_EQ(env.Create(&result), nullptr);
  EXPECT_EQ(result, errInvalidArgument);
  EXPECT_EQ(stream.content(), "[1,2,3]");
  // The tree is destroyed before the environment, so its pointer must leave the locator first.
  env.locator.Set(OMU_UUID_OF(IPersistentStorage), nullptr);
}

}  // namespace
}  // namespace sched_test
