// The schedule records: defaults, field tables, typed access and the stored
// form of a table row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "omu/rtl/exception.h"
#include "scheduler_fixture.h"
#include "omu/alloc/alloc_std.h"

namespace sched_test {
namespace {

TEST(ScheduleRecords, NewScheduleOfEveryKindHasTheDefaults) {
  // Created without parentheses or braces, so members that no constructor or initialiser sets
  // would hold leftover memory, and the checks below depend on real defaults.
  const std::vector<ScheduleBase*> kinds = {new DailySchedule, new WeeklySchedule, new MonthlySchedule,
                                            new SecondsSchedule, new OnStartSchedule, new ExactTimeSchedule,
                                            new ScheduleBase};
  for (ScheduleBase* s : kinds) {
    // A duration of 0 goes with having no conditions, which is why a new schedule is unrestricted
    // although its window starts at 0.
    EXPECT_EQ(s->conditions.duration, 0u);
    EXPECT_FALSE(s->conditions.HasConditions());
    // All seven weekday bits are set, and below all 31 month-day bits, so the masks exclude no day
    // by default.
    EXPECT_EQ(s->conditions.weekDays, 0x7F);
    EXPECT_EQ(s->conditions.monthDays, 0x7FFFFFFFu);
    EXPECT_EQ(s->conditions.scheduleFrom.GetValue(), 0u);
    EXPECT_EQ(s->conditions.scheduleTo.GetValue(), 0u);
    EXPECT_EQ(s->timeType, 0u);
    EXPECT_EQ(s->flags, 0u);
    EXPECT_EQ(s->executionCount, 0u);
    EXPECT_EQ(s->postponeTime, 0u);
    // Deleted through the base pointer, which needs a virtual destructor in ScheduleBase.
    delete s;
  }
  const ScheduleEntry entry;
  EXPECT_FALSE(entry.nextFireTime.IsSet());
  EXPECT_FALSE(entry.fireTime.IsSet());
  EXPECT_FALSE(entry.lastDeliveryTime.IsSet());
  // The run-time times above start out unset, but the copy meant for storage starts at value 0.
  EXPECT_EQ(entry.lastDeliveryTimeForStorage.GetValue(), 0u);
  EXPECT_EQ(entry.state, 0);
  EXPECT_TRUE(entry.schedule.schedule.empty());
  EXPECT_FALSE(entry.schedule.nextFireTime.IsSet());
  EXPECT_FALSE(SchedulerSettings().asyncConcurrentSchedulesProcessing);
}

// One expected descriptor: its id, its type name and its field names in table order.
struct Row {
  const SerObjDescriptor* descriptor;
  uint32 id;
  const char* name;
  std::vector<std::string> fields;  // "" for the base-part entry
};

TEST(ScheduleRecords, DescriptorsNameTheirFieldsInOrder) {
  // Field names also serve as the names of stored values and nodes, as the last test shows.
  // Renaming a field or changing an id therefore alters the stored form and not just this table.
  const Row rows[] = {
      {&ScheduleConditions::serObjDescriptor, 0xe3e842c7, "ScheduleConditions",
       {"from", "duration", "weekDays", "monthDays", "scheduleFrom", "scheduleTo"}},
      {&ScheduleBase::serObjDescriptor, 0xa27cc0f9, "ScheduleBase",
       {"flags", "executionCount", "postponeTime", "conditions", "timeType"}},
      {&DailySchedule::serObjDescriptor, 0x8afdef28, "DailySchedule", {"", "periodInDays", "timeOfDay"}},
      {&WeeklySchedule::serObjDescriptor, 0xd6426858, "WeeklySchedule", {"", "weekDays", "timeOfDay"}},
      {&MonthlySchedule::serObjDescriptor, 0xa8860bae, "MonthlySchedule", {"", "monthDays", "timeOfDay"}},
      {&SecondsSchedule::serObjDescriptor, 0x874a7faa, "SecondsSchedule", {"", "periodInSeconds"}},
      {&OnStartSchedule::serObjDescriptor, 0x6e3fbe91, "OnStartSchedule", {"", "delayInSeconds"}},
      {&ExactTimeSchedule::serObjDescriptor, 0x5aaf69c8, "ExactTimeSchedule", {"", "exactTime"}},
      {&ScheduleDescriptor::serObjDescriptor, 0x141c3d6c, "ScheduleDescriptor",
       {"scheduleReceiverId", "scheduleId", "schedule"}},
      {&ScheduleEntry::serObjDescriptor, 0xd5974e38, "ScheduleEntry", {"schedule", "lastDeliveryTimeForStorage"}},
      {&SchedulerSettings::serObjDescriptor, 0xfa494d3a, "SchedulerSettings", {"asyncConcurrentSchedulesProcessing"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.descriptor->serializationId, row.id);
    EXPECT_STREQ(row.descriptor->typeName, row.name);
    std::vector<std::string> names;
    // The table has no length; its closing entry ends the walk. An entry without a name is
    // recorded as an empty string, which is how the base part shows up in the expected lists.
    for (const SerObjFieldDescriptor* f = row.descriptor->fields; !f->IsEndOfTable(); ++f)
      names.push_back(f->name ? f->name : "");
    EXPECT_EQ(names, row.fields);
    // Only the six derived kinds start with an unnamed entry. For them it must lead to the very
    // descriptor object of ScheduleBase, not to an equal copy.
    if (row.fields.front().empty()) {
      const SerObjFieldDescriptor& base = row.descriptor->fields[0];
      EXPECT_EQ(base.typeId, 0xa27cc0f9u);
      EXPECT_EQ(base.flags, 0x20040080u);
      EXPECT_EQ(base.GetNestedDescriptor(), &ScheduleBase::serObjDescriptor);
    }
  }
  const SerObjFieldDescriptor* d = ScheduleDescriptor::serObjDescriptor.fields;
  EXPECT_EQ(d[0].typeId, 15u);
  EXPECT_EQ(d[0].flags, 0x4000u);
  EXPECT_EQ(d[0].size, 16u);
  EXPECT_EQ(d[2].flags, 0x30000u);
  // The schedule field is declared with the id of ScheduleBase, though the record it holds may be
  // of a derived kind.
  EXPECT_EQ(d[2].typeId, 0xa27cc0f9u);
  EXPECT_EQ(ScheduleEntry::serObjDescriptor.fields[0].flags, 0x20010000u);
  EXPECT_EQ(ScheduleBase::serObjDescriptor.fields[3].typeId, 0xe3e842c7u);
  // weekDays takes a single byte, enough for its seven bits.
  EXPECT_EQ(ScheduleConditions::serObjDescriptor.fields[2].size, 1u);
  EXPECT_EQ(SchedulerSettings::serObjDescriptor.fields[0].typeId, 38u);
}

TEST(ScheduleRecords, TypedAccessChecksTheKind) {
  ScheduleHolder daily = MakeSchedule<DailySchedule>(AllocStd::Instance());
  // Comparing addresses shows that typed access refers to the held record itself and makes no
  // copy.
  EXPECT_EQ(&ScheduleAs<DailySchedule>(daily), daily.get());
  // Caught by hand because EXPECT_THROW cannot look at the message; reaching the line after the
  // call counts as a failure.
  try {
    ScheduleAs<WeeklySchedule>(daily);
    ADD_FAILURE() << "no exception";
  } catch (const InvalidArgumentException& e) {
    // The text is compared letter for letter, unusual spelling included, so correcting it in one
    // place only would break the test.
    const types::u16string_t expected(u"Containted serializable doesn`t match the requested one");
    EXPECT_TRUE(e.GetMessage() == expected);
  }
  // An empty holder is rejected with the same exception, so callers need no separate check before
  // the access.
  EXPECT_THROW(ScheduleAs<DailySchedule>(ScheduleHolder()), InvalidArgumentException);
}

TEST(ScheduleRecords, StoredRowHoldsOnlyItsSerialisedFields) {
  SchedulerEnv env;
  ScheduleEntry row;
  row.schedule.scheduleReceiverId = Guid(7);
  row.schedule.scheduleId = 42;
  WeeklySchedule weekly;
  weekly.weekDays = 0x41;
  weekly.timeOfDay = 3600;
  weekly.conditions.duration = 60;
  row.schedule.schedule = env.Make(weekly);
  // Each time gets its own value, so a field stored or restored in place of another would be
  // noticed. Of these only lastDeliveryTimeForStorage, 444, may come back.
  row.nextFireTime = datetime_t::FromValue(111);
  row.fireTime = datetime_t::FromValue(222);
  row.lastDeliveryTime = datetime_t::FromValue(333);
  row.lastDeliveryTimeForStorage = datetime_t::FromValue(444);
  row.state = 0x30;
  row.schedule.nextFireTime = datetime_t::FromValue(555);

  objptr_t<test_support::MemoryStorage> root = test_support::MemoryStorage::CreateRoot();
  const anydescrptr_t<void> out(&row, &ScheduleEntry::serObjDescriptor, nullptr);
  ASSERT_EQ(env.serializer->Serialize(out, root.Get()), sOk);
  // The nested descriptor is the only child node; simple fields are stored as values of the node
  // itself.
  EXPECT_EQ(root->ChildNames(), std::vector<std::string>{"schedule"});
  std::vector<std::string> values = root->ValueNames();
  EXPECT_NE(std::find(values.begin(), values.end(), "lastDeliveryTimeForStorage"), values.end());
  EXPECT_EQ(values.size(), 2u);  // and unique_id
  // Two levels share one name: the row's "schedule" node holds the descriptor, and the "schedule"
  // node inside that holds the WeeklySchedule record.
  objptr_t<test_support::MemoryStorage> descriptor = root->Child("schedule");
  EXPECT_EQ(descriptor->ChildNames(), std::vector<std::string>{"schedule"});
  EXPECT_NE(descriptor->FindValue("scheduleReceiverId"), nullptr);
  EXPECT_NE(descriptor->FindValue("scheduleId"), nullptr);

  // A fresh row, so whatever the serializer does not fill in keeps its default and can be told
  // apart from the values set above.
  ScheduleEntry back;
  anydescrptr_t<void> in(&back, &ScheduleEntry::serObjDescriptor, nullptr);
  ASSERT_EQ(env.serializer->Deserialize(in, root.Get()), sOk);
  EXPECT_EQ(back.schedule.scheduleReceiverId, Guid(7));
  EXPECT_EQ(back.schedule.scheduleId, 42u);
  EXPECT_EQ(back.lastDeliveryTimeForStorage.GetValue(), 444u);
  // The target declares only the base type, so the weekly kind must have been recovered from the
  // stored data; otherwise this access would throw.
  const WeeklySchedule& read = ScheduleAs<WeeklySchedule>(back.schedule.schedule);
  EXPECT_EQ(read.weekDays, 0x41);
  EXPECT_EQ(read.timeOfDay, 3600u);
  EXPECT_EQ(read.conditions.duration, 60u);
  // Run-time times and state are not in the field tables, so after a load they are unset or 0 and
  // have to be worked out again.
  EXPECT_FALSE(back.nextFireTime.IsSet());
  EXPECT_FALSE(back.fireTime.IsSet());
  EXPECT_FALSE(back.lastDeliveryTime.IsSet());
  EXPECT_FALSE(back.schedule.nextFireTime.IsSet());
  EXPECT_EQ(back.state, 0);
}

}  // namespace
}  // namespace sched_test
