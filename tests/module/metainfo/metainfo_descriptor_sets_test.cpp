// The module's descriptor sets: their lists, their independence, their
// registration as modules of the global registry and a failing fill.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "omu/metainfo/descriptor_sets.h"
#include "omu/metainfo/metainfo_registry_impl.h"
#include "omu/module/class_info.h"
#include "omu/rtl/objbase.h"
#include "omu/system/metainfo_fixture.h"

namespace {

using metainfo_fixture::IdsOf;
using metainfo_fixture::MakeDescriptor;
using metainfo_fixture::TestLocator;

// These three stand in for the module's own records. They have static storage because tests
// compare descriptor addresses as well as ids.
const omu::SerObjDescriptor kManagerSettings = MakeDescriptor(0xb169848c, "ThreadManagerSettings");
const omu::SerObjDescriptor kPoolSettings = MakeDescriptor(0x8447e76f, "ThreadPoolSettings");
const omu::SerObjDescriptor kPoolParams = MakeDescriptor(0x31752e60, "ThreadPoolParams");

// Points the module's class-info pointers at the given descriptors for one test.
class ClassInfoOverride {
 public:
  // Saves the three global pointers before replacing them; a null argument makes the module look
  // as if it lacked that record.
  ClassInfoOverride(const omu::SerObjDescriptor* manager, const omu::SerObjDescriptor* pool,
                    const omu::SerObjDescriptor* params)
      : manager_(omu::classinfo::threadManagerSettings),
        pool_(omu::classinfo::threadPoolSettings),
        params_(omu::classinfo::threadPoolParams) {
    omu::classinfo::threadManagerSettings = manager;
    omu::classinfo::threadPoolSettings = pool;
    omu::classinfo::threadPoolParams = params;
  }
  // Restoring in the destructor also covers a test that leaves early through a failed ASSERT. The
  // override must be declared before the sets are created, since they read the pointers while
  // filling.
  ~ClassInfoOverride() {
    omu::classinfo::threadManagerSettings = manager_;
    omu::classinfo::threadPoolSettings = pool_;
    omu::classinfo::threadPoolParams = params_;
  }

 private:
  const omu::SerObjDescriptor* manager_;
  const omu::SerObjDescriptor* pool_;
  const omu::SerObjDescriptor* params_;
};

// Creates one set and checks the result code. It uses EXPECT because ASSERT cannot be used in a
// function that returns a value, so after a failure the caller receives whatever pointer was left,
// null included.
template <class Set>
omu::objptr_t<omu::IStructMetaInfoRegistry> Create(TestLocator& locator, omu::result_t expected = omu::sOk) {
  omu::objptr_t<omu::IStructMetaInfoRegistry> set;
  EXPECT_EQ(omu::CreateAndInit<Set>(&locator, set.Ref()), expected);
  return set;
}

TEST(DescriptorSets, ClassIds) {
  EXPECT_EQ(SchedulerMetaInfoDescriptors::kClassId, 0x525425f5u);
  EXPECT_EQ(ThreadManagerMetaInfoDescriptors::kClassId, 0xe8a0f48bu);
  EXPECT_EQ(OmuServicesMetaInfoDescriptors::kClassId, 0xca52fe06u);
}

TEST(DescriptorSets, EachSetHoldsItsListedRecords) {
  ClassInfoOverride classInfo(&kManagerSettings, &kPoolSettings, &kPoolParams);
  TestLocator locator;
  auto manager = Create<ThreadManagerMetaInfoDescriptors>(locator);
  // Ids are expected in ascending order, not in the order in which the descriptors are passed to
  // the override.
  EXPECT_EQ(IdsOf(manager.Get()), (std::vector<omu::uint32>{0x31752e60, 0x8447e76f, 0xb169848c}));
  auto services = Create<OmuServicesMetaInfoDescriptors>(locator);
  // These 13 ids are the 11 of the scheduler set below plus the manager and pool settings; the
  // pool params record, 0x31752e60, belongs only to the thread manager set.
  EXPECT_EQ(IdsOf(services.Get()), (std::vector<omu::uint32>{0x141c3d6c, 0x5aaf69c8, 0x6e3fbe91, 0x8447e76f,
                                                              0x874a7faa, 0x8afdef28, 0xa27cc0f9, 0xa8860bae,
                                                              0xb169848c, 0xd5974e38, 0xd6426858, 0xe3e842c7,
                                                              0xfa494d3a}));
  const omu::SerObjDescriptor* found = nullptr;
  EXPECT_EQ(services->GetMetaInfo(0xb169848c, &found), omu::sOk);
  // The set returns the very descriptor it was given, not a copy, so descriptors must outlive the
  // sets that list them.
  EXPECT_EQ(found, &kManagerSettings);
  EXPECT_EQ(IdsOf(Create<SchedulerMetaInfoDescriptors>(locator).Get()),
            (std::vector<omu::uint32>{0x141c3d6c, 0x5aaf69c8, 0x6e3fbe91, 0x874a7faa, 0x8afdef28, 0xa27cc0f9,
                                      0xa8860bae, 0xd5974e38, 0xd6426858, 0xe3e842c7, 0xfa494d3a}));
}

// A null class-info pointer is skipped without an error: with two of three null, creation still
// succeeds and only 0x8447e76f remains.
TEST(DescriptorSets, RecordsMissingFromTheModuleAreLeftOut) {
  ClassInfoOverride classInfo(nullptr, &kPoolSettings, nullptr);
  TestLocator locator;
  EXPECT_EQ(IdsOf(Create<ThreadManagerMetaInfoDescriptors>(locator).Get()), (std::vector<omu::uint32>{0x8447e76f}));
}

TEST(DescriptorSets, TwoSetsAreIndependentAndTheSecondModuleIsTracedAsDuplicate) {
  ClassInfoOverride classInfo(&kManagerSettings, &kPoolSettings, &kPoolParams);
  TestLocator locator;
  auto first = Create<ThreadManagerMetaInfoDescriptors>(locator);
  auto second = Create<ThreadManagerMetaInfoDescriptors>(locator);
  // Removing one record from the first set must leave all three in the second, which shows that
  // they share no list. It also reduces the overlap between the two sets to two ids for the
  // registration below.
  ASSERT_EQ(first->UnregisterMetaInfo(0x31752e60), omu::sOk);
  EXPECT_EQ(IdsOf(second.Get()).size(), 3u);

  omu::AutoObject<omu::GenericObjectFactory<omu::services::MetaInfoRegistryImpl>> factory;
  omu::objptr_t<omu::IGlobalStructMetaInfoRegistry> global;
  ASSERT_EQ(factory.CreateInstance(&locator, OMU_UUID_OF(omu::IGlobalStructMetaInfoRegistry), global.RefVoid()),
            omu::sOk);
  ASSERT_EQ(global->Register(first.Get()), omu::sOk);
  // Registration succeeds although two ids are already present; duplicates are only traced. The
  // first set brought 0x8447e76f and 0xb169848c, so 0x31752e60 from the second is new and causes
  // no message.
  ASSERT_EQ(global->Register(second.Get()), omu::sOk);
  const auto texts = locator.tracer.Texts();
  ASSERT_EQ(texts.size(), 2u);
  // The trace prints ids in decimal: 2219304815 is 0x8447e76f and 2976482444 is 0xb169848c.
  EXPECT_THAT(texts[0], ::testing::HasSubstr("Meta info id 2219304815 has already registred"));
  EXPECT_THAT(texts[1], ::testing::HasSubstr("Meta info id 2976482444 has already registred"));
}

TEST(DescriptorSets, AFailingInsertEndsCreationWithItsCode) {
  // Takes the manager's slot but carries the pool's id, so the services set meets 0x8447e76f twice
  // while filling. It is declared before the override, so the global pointers are restored before
  // it is destroyed.
  const omu::SerObjDescriptor clash = MakeDescriptor(0x8447e76f, "Clash");
  ClassInfoOverride classInfo(&clash, &kPoolSettings, nullptr);
  TestLocator locator;
  auto set = Create<OmuServicesMetaInfoDescriptors>(locator, omu::errFound);
  // The half-filled set is not handed out.
  EXPECT_EQ(set.Get(), nullptr);
  EXPECT_TRUE(locator.tracer.HasMessageContaining(
      "Failed to register metainfo: duplicate serialization id 0x8447e76f (Clash and ThreadPoolSettings)"));
  EXPECT_TRUE(locator.tracer.HasMessageContaining("Failed to construct object; result = "));
  // No allocation remains after the failure, so the abandoned set and its entries were released.
  EXPECT_EQ(locator.allocator.live(), 0);
}

}  // namespace
