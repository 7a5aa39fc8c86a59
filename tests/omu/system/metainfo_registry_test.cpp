// omu::MetaInfoRegistryBase through omu::SerobjRegistrar: the sorted table, its
// codes and its duplicate trace, and both faces.
#include <gtest/gtest.h>

#include "omu/system/metainfo_fixture.h"
#include "omu/metainfo/serobj_registrar.h"
#include "omu/rtl/objbase.h"

namespace {

using metainfo_fixture::MakeDescriptor;
using metainfo_fixture::TestLocator;

// Registers static descriptors through the two faces of one registrar, `registry_` and
// `provider_`, and reads them back by id, so a result seen through one face proves what was done
// through the other. The fixture creates the registrar on a test locator and queries the second
// face from the first. Lookups are compared by address, so the table hands back the very
// descriptor it was given, and these constants outlive every registry. The last test drops the
// fixture to watch memory and references return to the locator.
const omu::SerObjDescriptor kAlpha = MakeDescriptor(0x300, "Alpha");
const omu::SerObjDescriptor kBeta = MakeDescriptor(0x100, "Beta");
const omu::SerObjDescriptor kGamma = MakeDescriptor(0x80000200, "Gamma");
// Shares its id with `kAlpha` but not its name, so the trace can show which of the two was there
// first.
const omu::SerObjDescriptor kAlphaAgain = MakeDescriptor(0x300, "AlphaAgain");

class RegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(omu::CreateAndInit<omu::SerobjRegistrar>(&locator_, registry_.Ref()), omu::sOk);
    ASSERT_EQ(registry_->QueryInterface(OMU_UUID_OF(omu::IMetaInfoProvider), provider_.RefVoid()), omu::sOk);
  }

  std::vector<omu::uint32> Ids() { return metainfo_fixture::IdsOf(registry_.Get()); }

  // Declared before the two pointers and so destroyed after them: their last release still needs
  // this locator's allocator.
  TestLocator locator_;
  omu::objptr_t<omu::IStructMetaInfoRegistry> registry_;
  omu::objptr_t<omu::IMetaInfoProvider> provider_;
};

TEST_F(RegistrarTest, RegisteredDescriptorsAreFoundAndListedInUnsignedIdOrder) {
  // Registered as 0x300, 0x80000200, 0x100, so the listing can't just echo the call order. A
  // signed comparison would put 0x80000200 first, as a negative number.
  for (const omu::SerObjDescriptor* d : {&kAlpha, &kGamma, &kBeta}) EXPECT_EQ(registry_->RegisterMetaInfo(d), omu::sOk);
  EXPECT_EQ(Ids(), (std::vector<omu::uint32>{0x100, 0x300, 0x80000200}));
  const omu::SerObjDescriptor* found = nullptr;
  EXPECT_EQ(registry_->GetMetaInfo(0x300, &found), omu::sOk);
  EXPECT_EQ(found, &kAlpha);
  found = nullptr;
  EXPECT_EQ(provider_->GetMetaInfo(0x80000200, &found), omu::sOk);
  EXPECT_EQ(found, &kGamma);
  // 0x200 falls between the stored 0x100 and 0x300, so a search that stops at a neighbour must
  // still compare the id.
  EXPECT_EQ(registry_->GetMetaInfo(0x200, &found), omu::errNotFound);
}

TEST_F(RegistrarTest, UnregisterRemovesOneEntryAndKeepsTheOrder) {
  for (const omu::SerObjDescriptor* d : {&kAlpha, &kGamma, &kBeta}) registry_->RegisterMetaInfo(d);
  EXPECT_EQ(registry_->UnregisterMetaInfo(0x300), omu::sOk);
  EXPECT_EQ(Ids(), (std::vector<omu::uint32>{0x100, 0x80000200}));
  EXPECT_EQ(registry_->UnregisterMetaInfo(0x300), omu::errNotFound);
}

TEST_F(RegistrarTest, DuplicateIdIsRefusedAndTracedAndTheFirstEntryStays) {
  ASSERT_EQ(registry_->RegisterMetaInfo(&kAlpha), omu::sOk);
  // The first entry came in through the other face, so this refusal also shows that both share one
  // table.
  EXPECT_EQ(provider_->RegisterMetaInfo(&kAlphaAgain), omu::errFound);
  const omu::SerObjDescriptor* found = nullptr;
  registry_->GetMetaInfo(0x300, &found);
  EXPECT_EQ(found, &kAlpha);
  const auto messages = locator_.tracer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].level, 300);
  EXPECT_EQ(messages[0].text, "Failed to register metainfo: duplicate serialization id 0x300 (Alpha and AlphaAgain)");
}

TEST_F(RegistrarTest, NullPointersAndForeignIdsAreInvalidArguments) {
  const omu::SerObjDescriptor* found = nullptr;
  EXPECT_EQ(registry_->RegisterMetaInfo(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(provider_->RegisterMetaInfo(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(provider_->RegisterMetaInfoById(0x300, nullptr), omu::errInvalidArgument);
  // The descriptor carries 0x300. An explicit id has to match it, so 0x301 is refused.
  EXPECT_EQ(provider_->RegisterMetaInfoById(0x301, &kAlpha), omu::errInvalidArgument);
  EXPECT_EQ(registry_->GetMetaInfo(0x300, nullptr), omu::errInvalidArgument);
  EXPECT_TRUE(Ids().empty());
  EXPECT_EQ(provider_->RegisterMetaInfoById(0x300, &kAlpha), omu::sOk);
  EXPECT_EQ(registry_->GetMetaInfo(0x300, &found), omu::sOk);
}

TEST_F(RegistrarTest, GetIdsOfAnEmptyRegistryEmptiesTheCallersVector) {
  // Starts with five elements, so an empty result shows that old content is dropped, not appended
  // to.
  omu::types::vector_t<omu::uint32> ids(5);
  EXPECT_EQ(registry_->GetIds(ids), omu::sOk);
  EXPECT_TRUE(ids.empty());
}

TEST_F(RegistrarTest, AnswersItsTwoFacesOnly) {
  void* out = nullptr;
  EXPECT_EQ(registry_->QueryInterface(0, &out), omu::sOk);
  EXPECT_EQ(out, static_cast<void*>(registry_.Get()));
  // A successful query takes a reference, which has to be given back here or the registrar would
  // outlive the test.
  static_cast<omu::IObject*>(out)->Release();
  EXPECT_EQ(registry_->QueryInterface(OMU_UUID_OF(omu::IGlobalStructMetaInfoRegistry), &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST(Registrar, LivesInTheLocatorsAllocatorAndGivesItsBlockBack) {
  TestLocator locator;
  {
    omu::objptr_t<omu::IStructMetaInfoRegistry> registry;
    ASSERT_EQ(omu::CreateAndInit<omu::SerobjRegistrar>(&locator, registry.Ref()), omu::sOk);
    EXPECT_EQ(locator.allocator.live(), 1);
    EXPECT_GT(locator.refs(), 0);
  }
  EXPECT_EQ(locator.allocator.live(), 0);
  EXPECT_EQ(locator.refs(), 0);
  EXPECT_EQ(locator.tracer.References(), 0);
}

}  // namespace
