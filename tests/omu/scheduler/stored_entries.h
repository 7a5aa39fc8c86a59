// Stored schedule entries written and read past the scheduler: a schedule kind
// the scheduler does not know, and helpers that put an entry into, or read one
// from, a node of the stored "schedules" node. Defines the kind's descriptor:
// include it from one source file of a test program.
#pragma once

#include <gtest/gtest.h>

#include "omu/serialization/descriptor/field_table.h"
#include "scheduler_fixture.h"

namespace sched_test {

// A kind the scheduler does not know, derived from the base.
struct CustomSchedule : ScheduleBase {
  uint32 extra = 0;
  OMU_SEROBJ_RECORD(0x5c000001);
};
const SerObjFieldDescriptor kCustomFields[] = {
    serfield::BasePart<ScheduleBase>(),
    serfield::Value(sertype::Int32, "extra", OMU_SERFIELD_AT(CustomSchedule, extra)),
    serfield::End(),
};
OMU_SEROBJ_DEFINE_RECORD(CustomSchedule, "CustomSchedule", kCustomFields);

inline ScheduleHolder Custom(IAllocator* allocator, uint32 extra) {
  CustomSchedule s;
  s.extra = extra;
  return MakeSchedule<CustomSchedule>(allocator, s);
}

// Appends one entry to schedules as the scheduler's save writes it.
inline void AppendStored(IStorageSerializer* serializer, IStorage* schedules, const guid_t& receiver, uint32 id,
                         ScheduleHolder schedule) {
  objptr_t<IStorage> node;
  ASSERT_EQ(schedules->AppendNode("descriptor", node.Ref()), sOk);
  ScheduleEntry row;
  row.schedule.scheduleReceiverId = receiver;
  row.schedule.scheduleId = id;
  row.schedule.schedule = std::move(schedule);
  const anydescrptr_t<void> holder(&row, &ScheduleEntry::serObjDescriptor, nullptr);
  ASSERT_EQ(serializer->Serialize(holder, node.Get()), sOk);
}

// The entries of schedules read back: the serializer must know their kinds.
inline std::vector<ScheduleEntry> ReadStored(IStorageSerializer* serializer, IStorage* schedules) {
  std::vector<ScheduleEntry> out;
  uint32 count = 0;
  EXPECT_EQ(schedules->GetNodesCount(&count), sOk);
  for (uint32 i = 0; i < count; ++i) {
    objptr_t<IStorage> node;
    EXPECT_EQ(schedules->GetNode(i, node.Ref()), sOk);
    out.emplace_back();
    anydescrptr_t<void> holder(&out.back(), &ScheduleEntry::serObjDescriptor, nullptr);
    EXPECT_EQ(serializer->Deserialize(holder, node.Get()), sOk);
  }
  return out;
}

// entry is the custom kind's, stored for receiver and id with extra.
inline void ExpectCustomEntry(const ScheduleEntry& entry, const guid_t& receiver, uint32 id, uint32 extra) {
  EXPECT_EQ(entry.schedule.scheduleReceiverId, receiver);
  EXPECT_EQ(entry.schedule.scheduleId, id);
  ASSERT_EQ(HeldScheduleId(entry.schedule.schedule), CustomSchedule::serObjId);
  EXPECT_EQ(static_cast<const CustomSchedule*>(entry.schedule.schedule.get_object())->extra, extra);
}

}  // namespace sched_test
