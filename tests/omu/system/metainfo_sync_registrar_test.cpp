// omu::SerobjSyncRegistrar: the root's provider, a map that replaces on
// re-registration.
#include <gtest/gtest.h>

#include "omu/metainfo/serobj_sync_registrar.h"
#include "omu/rtl/objbase.h"
#include "omu/system/metainfo_fixture.h"

namespace {

using metainfo_fixture::MakeDescriptor;

// Registers two descriptors that share id 7 and checks by address which one a lookup returns. The
// registrar is a plain fixture member inside an `AutoObject`, so its lifetime is that of the
// fixture and its reference count plays no part. It must be initialised in `SetUp` before a test
// uses it.
const omu::SerObjDescriptor kFirst = MakeDescriptor(7, "First");
const omu::SerObjDescriptor kReplacement = MakeDescriptor(7, "Replacement");

class SyncRegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(registrar_.Init(), omu::sOk); }
  omu::AutoObject<omu::SerobjSyncRegistrar> registrar_;
};

TEST_F(SyncRegistrarTest, ReRegistrationReplacesTheDescriptor) {
  const omu::SerObjDescriptor* found = nullptr;
  EXPECT_EQ(registrar_.GetMetaInfo(7, &found), omu::errNotFound);
  EXPECT_EQ(registrar_.RegisterMetaInfo(&kFirst), omu::sOk);
  // The same id again is a success here, and the later pointer wins.
  EXPECT_EQ(registrar_.RegisterMetaInfo(&kReplacement), omu::sOk);
  EXPECT_EQ(registrar_.GetMetaInfo(7, &found), omu::sOk);
  EXPECT_EQ(found, &kReplacement);
}

TEST_F(SyncRegistrarTest, RegisterByIdUsesTheGivenId) {
  // The descriptor's own id is 7, but the entry is filed under 99 alone, so the lookup of 7 below
  // finds nothing.
  EXPECT_EQ(registrar_.RegisterMetaInfoById(99, &kFirst), omu::sOk);
  const omu::SerObjDescriptor* found = nullptr;
  EXPECT_EQ(registrar_.GetMetaInfo(99, &found), omu::sOk);
  EXPECT_EQ(found, &kFirst);
  EXPECT_EQ(registrar_.GetMetaInfo(7, &found), omu::errNotFound);
}

TEST_F(SyncRegistrarTest, NullPointersAreInvalidArguments) {
  EXPECT_EQ(registrar_.RegisterMetaInfo(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(registrar_.RegisterMetaInfoById(7, nullptr), omu::errInvalidArgument);
  EXPECT_EQ(registrar_.GetMetaInfo(7, nullptr), omu::errInvalidArgument);
}

TEST_F(SyncRegistrarTest, AnswersOnlyTheProviderInterface) {
  void* out = nullptr;
  EXPECT_EQ(registrar_.QueryInterface(0, &out), omu::sOk);
  EXPECT_EQ(out, static_cast<omu::IMetaInfoProvider*>(&registrar_));
  // The successful queries are not paired with a `Release`, which is harmless because an
  // `AutoObject` does not count.
  EXPECT_EQ(registrar_.QueryInterface(OMU_UUID_OF(omu::IMetaInfoProvider), &out), omu::sOk);
  EXPECT_EQ(registrar_.QueryInterface(OMU_UUID_OF(omu::IStructMetaInfoRegistry), &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(registrar_.AddRef(), 0u);
  EXPECT_EQ(registrar_.Release(), 0u);
}

}  // namespace
