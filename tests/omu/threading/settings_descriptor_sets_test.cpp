// The module's descriptor sets over the real thread settings records: the
// services set and the thread manager's set hold the same two settings
// records, so registering both as modules of one global registry traces each
// shared id once (the scheduler's records add theirs as they land).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "omu/metainfo/descriptor_sets.h"
#include "omu/metainfo/metainfo_registry_impl.h"
#include "omu/rtl/objbase.h"
#include "omu/system/metainfo_fixture.h"
#include "omu/threading/thread_pool_params.h"
#include "omu/threading/thread_settings.h"

namespace {

using metainfo_fixture::IdsOf;
using metainfo_fixture::TestLocator;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

template <class Set>
omu::objptr_t<omu::IStructMetaInfoRegistry> Create(TestLocator& locator) {
  omu::objptr_t<omu::IStructMetaInfoRegistry> set;
  EXPECT_EQ(omu::CreateAndInit<Set>(&locator, set.Ref()), omu::sOk);
  return set;
}

TEST(ThreadSettingsDescriptorSets, SetsHoldTheRecordsAndSharedIdsAreTracedAsDuplicates) {
  // The records' units publish their descriptors once they are linked in.
  ASSERT_NE(omu::ThreadManagerSettings::serObjDescriptorVar, nullptr);
  ASSERT_NE(omu::ThreadPoolParams::serObjDescriptorVar, nullptr);
  TestLocator locator;
  auto services = Create<OmuServicesMetaInfoDescriptors>(locator);
  auto manager = Create<ThreadManagerMetaInfoDescriptors>(locator);
  EXPECT_THAT(IdsOf(services.Get()), ::testing::IsSupersetOf({omu::ThreadPoolSettings::serObjId,
                                                              omu::ThreadManagerSettings::serObjId}));
  EXPECT_THAT(IdsOf(manager.Get()),
              ElementsAre(omu::ThreadPoolParams::serObjId, omu::ThreadPoolSettings::serObjId,
                          omu::ThreadManagerSettings::serObjId));
  const omu::SerObjDescriptor* found = nullptr;
  ASSERT_EQ(manager->GetMetaInfo(omu::ThreadPoolParams::serObjId, &found), omu::sOk);
  EXPECT_EQ(found, &omu::ThreadPoolParams::serObjDescriptor);

  omu::AutoObject<omu::GenericObjectFactory<omu::services::MetaInfoRegistryImpl>> factory;
  omu::objptr_t<omu::IGlobalStructMetaInfoRegistry> global;
  ASSERT_EQ(factory.CreateInstance(&locator, OMU_UUID_OF(omu::IGlobalStructMetaInfoRegistry),
                                   global.RefVoid()),
            omu::sOk);
  ASSERT_EQ(global->Register(services.Get()), omu::sOk);
  ASSERT_EQ(global->Register(manager.Get()), omu::sOk);
  const auto texts = locator.tracer.Texts();
  ASSERT_EQ(texts.size(), 2u) << "one trace per shared id";
  EXPECT_THAT(texts[0], HasSubstr("has already registred"));
  EXPECT_THAT(texts[1], HasSubstr("has already registred"));
}

}  // namespace
