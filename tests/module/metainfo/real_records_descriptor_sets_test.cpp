// The module's descriptor sets over the real records: the scheduler's eleven
// records and the thread settings records, in their listed order, and the
// duplicates that a global registry traces when sets sharing records are
// registered as its modules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "omu/metainfo/descriptor_sets.h"
#include "omu/metainfo/metainfo_registry_impl.h"
#include "omu/rtl/objbase.h"
#include "omu/scheduler/schedule_descriptor.h"
#include "omu/scheduler/schedule_records.h"
#include "omu/system/metainfo_fixture.h"
#include "omu/threading/thread_pool_params.h"
#include "omu/threading/thread_settings.h"

namespace {

using metainfo_fixture::IdsOf;
using metainfo_fixture::TestLocator;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace sched = omu::scheduler;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions returning
// void. A failed creation is therefore recorded here and the test still goes on with whatever
// pointer was filled in.
template <class Set>
omu::objptr_t<omu::IStructMetaInfoRegistry> Create(TestLocator& locator) {
  omu::objptr_t<omu::IStructMetaInfoRegistry> set;
  EXPECT_EQ(omu::CreateAndInit<Set>(&locator, set.Ref()), omu::sOk);
  return set;
}

omu::objptr_t<omu::IGlobalStructMetaInfoRegistry> CreateGlobal(TestLocator& locator) {
  // The factory lives only for this call, while the registry it creates is handed out and used
  // after the factory is gone.
  omu::AutoObject<omu::GenericObjectFactory<omu::services::MetaInfoRegistryImpl>> factory;
  omu::objptr_t<omu::IGlobalStructMetaInfoRegistry> global;
  EXPECT_EQ(factory.CreateInstance(&locator, OMU_UUID_OF(omu::IGlobalStructMetaInfoRegistry),
                                   global.RefVoid()),
            omu::sOk);
  return global;
}

// Listed in record order, not by number, so comparisons go through Sorted first.
const std::vector<omu::uint32> kSchedulerIds = {
    sched::ScheduleConditions::serObjId, sched::ScheduleBase::serObjId,
    sched::DailySchedule::serObjId,      sched::ExactTimeSchedule::serObjId,
    sched::MonthlySchedule::serObjId,    sched::OnStartSchedule::serObjId,
    sched::SecondsSchedule::serObjId,    sched::WeeklySchedule::serObjId,
    sched::ScheduleDescriptor::serObjId, sched::ScheduleEntry::serObjId,
    sched::SchedulerSettings::serObjId,
};

// ElementsAreArray compares position by position and IdsOf yields ascending ids, so each expected
// list is sorted the same way. Taking the vector by value leaves kSchedulerIds unchanged and lets
// a braced list be passed.
std::vector<omu::uint32> Sorted(std::vector<omu::uint32> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST(RealRecordsDescriptorSets, EachSetHoldsItsRecordsWithTheirOwnDescriptors) {
  TestLocator locator;
  auto scheduler = Create<SchedulerMetaInfoDescriptors>(locator);
  auto manager = Create<ThreadManagerMetaInfoDescriptors>(locator);
  auto services = Create<OmuServicesMetaInfoDescriptors>(locator);
  EXPECT_THAT(IdsOf(scheduler.Get()), ElementsAreArray(Sorted(kSchedulerIds)));
  EXPECT_THAT(IdsOf(manager.Get()),
              ElementsAreArray(Sorted({omu::ThreadPoolParams::serObjId, omu::ThreadPoolSettings::serObjId,
                                       omu::ThreadManagerSettings::serObjId})));
  // The services set is the eleven scheduler records plus two thread settings records, 13 in all.
  // ThreadPoolParams belongs to the manager set alone.
  std::vector<omu::uint32> servicesIds = kSchedulerIds;
  servicesIds.push_back(omu::ThreadManagerSettings::serObjId);
  servicesIds.push_back(omu::ThreadPoolSettings::serObjId);
  EXPECT_THAT(IdsOf(services.Get()), ElementsAreArray(Sorted(servicesIds)));

  const omu::SerObjDescriptor* found = nullptr;
  ASSERT_EQ(manager->GetMetaInfo(omu::ThreadPoolParams::serObjId, &found), omu::sOk);
  // Compares addresses, not contents: a set must hand out the record's own static descriptor and
  // not a copy of it.
  EXPECT_EQ(found, &omu::ThreadPoolParams::serObjDescriptor);
  ASSERT_EQ(services->GetMetaInfo(sched::ScheduleEntry::serObjId, &found), omu::sOk);
  EXPECT_EQ(found, &sched::ScheduleEntry::serObjDescriptor);
  EXPECT_TRUE(locator.tracer.Texts().empty());
}

TEST(RealRecordsDescriptorSets, TheSchedulerSetAfterTheServicesSetTracesElevenDuplicatesAndIsRegistered) {
  TestLocator locator;
  auto services = Create<OmuServicesMetaInfoDescriptors>(locator);
  auto scheduler = Create<SchedulerMetaInfoDescriptors>(locator);
  auto global = CreateGlobal(locator);
  // The order of registration matters. The services set goes first into an empty registry and
  // traces nothing; each of the scheduler's eleven ids is then already present.
  ASSERT_EQ(global->Register(services.Get()), omu::sOk);
  EXPECT_TRUE(locator.tracer.Texts().empty());
  // A duplicate is traced but is not an error, so Register still returns sOk.
  ASSERT_EQ(global->Register(scheduler.Get()), omu::sOk);
  const auto messages = locator.tracer.Messages();
  ASSERT_EQ(messages.size(), 11u);
  for (const auto& message : messages) {
    EXPECT_EQ(message.level, 500);
    EXPECT_THAT(message.text, HasSubstr("has already registred"));
  }
  omu::objptr_t<omu::IStructMetaInfoRegistry> registry;
  // The global registry is asked for its plain registry interface, because that is what IdsOf can
  // list.
  ASSERT_EQ(global->QueryInterface(OMU_UUID_OF(omu::IStructMetaInfoRegistry), registry.RefVoid()), omu::sOk);
  // Duplicates are neither merged nor dropped: 13 ids from the services set and 11 from the
  // scheduler set give 24 entries.
  EXPECT_EQ(IdsOf(registry.Get()).size(), 13u + 11u) << "the shared ids appear twice";
}

TEST(RealRecordsDescriptorSets, TheThreadSetAfterTheServicesSetTracesTheTwoSharedSettings) {
  TestLocator locator;
  auto services = Create<OmuServicesMetaInfoDescriptors>(locator);
  auto manager = Create<ThreadManagerMetaInfoDescriptors>(locator);
  auto global = CreateGlobal(locator);
  ASSERT_EQ(global->Register(services.Get()), omu::sOk);
  ASSERT_EQ(global->Register(manager.Get()), omu::sOk);
  const auto texts = locator.tracer.Texts();
  // The manager set has three records, but ThreadPoolParams is not in the services set, so two
  // messages come and not three.
  ASSERT_EQ(texts.size(), 2u);
  // The ids are written as numbers, so a change of either record's id fails here. The smaller id
  // is traced first.
  EXPECT_THAT(texts[0], HasSubstr("Meta info id 2219304815 has already registred"));
  EXPECT_THAT(texts[1], HasSubstr("Meta info id 2976482444 has already registred"));
}

}  // namespace
