// omu::services::MetaInfoRegistryImpl: its own table plus registered module
// registries, the "already registred" traces and concurrent registration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "omu/metainfo/metainfo_registry_impl.h"
#include "omu/metainfo/serobj_registrar.h"
#include "omu/rtl/objbase.h"
#include "omu/system/metainfo_fixture.h"

namespace {

using metainfo_fixture::MakeDescriptor;
using metainfo_fixture::TestLocator;
using ::testing::MatchesRegex;
using omu::services::MetaInfoRegistryImpl;

// Lookups are checked by address, so these objects themselves must come back, not equal copies of
// them.
const omu::SerObjDescriptor kOne = MakeDescriptor(16, "One");
const omu::SerObjDescriptor kTwo = MakeDescriptor(32, "Two");
const omu::SerObjDescriptor kThree = MakeDescriptor(48, "Three");

// One registry object is held through two of its interfaces: registry_ for single descriptors and
// global_ for whole modules.
class GlobalRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    omu::objptr_t<omu::IObjectFactory> factory(&factory_);
    ASSERT_EQ(factory_.CreateInstance(&locator_, OMU_UUID_OF(omu::IStructMetaInfoRegistry), registry_.RefVoid()),
              omu::sOk);
    // Asks the object just created for its second interface, so both pointers act on the same
    // tables.
    ASSERT_EQ(registry_->QueryInterface(OMU_UUID_OF(omu::IGlobalStructMetaInfoRegistry), global_.RefVoid()),
              omu::sOk);
  }

  // Builds a separate registry holding the given descriptors. It is not yet known to the global
  // one; a test has to pass it to global_->Register for that.
  omu::objptr_t<omu::IStructMetaInfoRegistry> MakeModule(std::initializer_list<const omu::SerObjDescriptor*> content) {
    omu::objptr_t<omu::IStructMetaInfoRegistry> module;
    EXPECT_EQ(omu::CreateAndInit<omu::SerobjRegistrar>(&locator_, module.Ref()), omu::sOk);
    for (const omu::SerObjDescriptor* d : content) EXPECT_EQ(module->RegisterMetaInfo(d), omu::sOk);
    return module;
  }

  std::vector<omu::uint32> Ids() { return metainfo_fixture::IdsOf(registry_.Get()); }

  // Members are destroyed in reverse order, so the registry pointers go first and the locator,
  // with the allocator and tracer it offers, goes last.
  TestLocator locator_;
  omu::AutoObject<omu::GenericObjectFactory<MetaInfoRegistryImpl>> factory_;
  omu::objptr_t<omu::IStructMetaInfoRegistry> registry_;
  omu::objptr_t<omu::IGlobalStructMetaInfoRegistry> global_;
};

TEST_F(GlobalRegistryTest, AnswersItsThreeFaces) {
  omu::objptr_t<omu::IMetaInfoProvider> provider;
  EXPECT_EQ(registry_->QueryInterface(OMU_UUID_OF(omu::IMetaInfoProvider), provider.RefVoid()), omu::sOk);
  void* out = nullptr;
  EXPECT_EQ(global_->QueryInterface(0, &out), omu::sOk);
  // Id 0 asked through global_ gives the address held in registry_: both interfaces lead to one
  // object identity.
  EXPECT_EQ(out, static_cast<void*>(registry_.Get()));
  static_cast<omu::IObject*>(out)->Release();
  EXPECT_EQ(registry_->QueryInterface(0x12345678, &out), omu::errNoInterface);
  EXPECT_EQ(MetaInfoRegistryImpl::kClassId, 0xd7f83506u);
}

TEST_F(GlobalRegistryTest, LookupAsksItsOwnTableThenTheModulesInOrder) {
  auto first = MakeModule({&kTwo});
  // Same id as kTwo but another address, so the pointer found for id 32 tells which module
  // answered.
  const omu::SerObjDescriptor kTwoElsewhere = MakeDescriptor(32, "TwoElsewhere");
  auto second = MakeModule({&kTwoElsewhere, &kThree});
  ASSERT_EQ(global_->Register(first.Get()), omu::sOk);
  ASSERT_EQ(global_->Register(second.Get()), omu::sOk);
  ASSERT_EQ(registry_->RegisterMetaInfo(&kOne), omu::sOk);

  const omu::SerObjDescriptor* found = nullptr;
  EXPECT_EQ(registry_->GetMetaInfo(16, &found), omu::sOk);
  EXPECT_EQ(found, &kOne);
  // Both modules know 32; the one registered first wins.
  EXPECT_EQ(registry_->GetMetaInfo(32, &found), omu::sOk);
  EXPECT_EQ(found, &kTwo);
  EXPECT_EQ(registry_->GetMetaInfo(48, &found), omu::sOk);
  EXPECT_EQ(found, &kThree);
  EXPECT_EQ(registry_->GetMetaInfo(64, &found), omu::errNotFound);
  // Id 0 is refused as such and not reported as merely missing, unlike the unknown 64 before it.
  EXPECT_EQ(registry_->GetMetaInfo(0, &found), omu::errUnexpected);
}

TEST_F(GlobalRegistryTest, SecondModuleWithKnownIdsIsTracedAndRegisteredAllTheSame) {
  auto first = MakeModule({&kOne, &kTwo});
  auto second = MakeModule({&kTwo, &kOne, &kThree});
  ASSERT_EQ(global_->Register(first.Get()), omu::sOk);
  EXPECT_TRUE(locator_.tracer.Messages().empty());
  // The module is accepted although ids 16 and 32 are known already. Each of these gives one
  // message, while the new id 48 gives none.
  ASSERT_EQ(global_->Register(second.Get()), omu::sOk);
  const auto messages = locator_.tracer.Messages();
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& m : messages) EXPECT_EQ(m.level, 500);
  // The module was filled with 32 before 16, yet 16 is reported first: ids are visited in
  // ascending order, not in order of insertion.
  EXPECT_THAT(messages[0].text,
              MatchesRegex("omu::services::MetaInfoRegistryImpl::Register @0x[0-9a-f]+ Meta info id 16 "
                           "has already registred"));
  EXPECT_THAT(messages[1].text, MatchesRegex(".* Meta info id 32 has already registred"));
  // The own table is empty here, so the list is 16, 32 from the first module followed by 16, 32,
  // 48 from the second.
  EXPECT_EQ(Ids(), (std::vector<omu::uint32>{16, 32, 16, 32, 48})) << "module ids may repeat";
}

TEST_F(GlobalRegistryTest, RegisteringAnIdAModuleKnowsIsTracedAndStillInserted) {
  auto module = MakeModule({&kOne});
  ASSERT_EQ(global_->Register(module.Get()), omu::sOk);
  // The own table takes the id despite the module's entry; the clash is only traced.
  EXPECT_EQ(registry_->RegisterMetaInfo(&kOne), omu::sOk);
  EXPECT_THAT(locator_.tracer.SingleText(),
              MatchesRegex("omu::services::MetaInfoRegistryImpl::RegisterMetaInfo @0x[0-9a-f]+ Meta info id 16 "
                           "has already registred"));
  EXPECT_EQ(registry_->UnregisterMetaInfo(16), omu::sOk) << "it is in the own table";
  // The module still holds id 16, but unregistering works on the own table alone, which the call
  // before has emptied.
  EXPECT_EQ(registry_->UnregisterMetaInfo(16), omu::errNotFound) << "modules are not touched";
  EXPECT_EQ(registry_->RegisterMetaInfo(nullptr), omu::errInvalidArgument);
}

TEST_F(GlobalRegistryTest, ModulesAreReferencedUntilUnregistered) {
  auto module = MakeModule({&kOne});
  // Release returns the remaining count, so an AddRef and Release pair reads it without changing
  // it.
  const auto count = [&module] {
    module->AddRef();
    return module->Release();
  };
  ASSERT_EQ(count(), 1u);
  ASSERT_EQ(global_->Register(module.Get()), omu::sOk);
  EXPECT_EQ(count(), 2u);
  // A second registration of the same module is refused and must not take another reference, or
  // the single Unregister below could not bring the count back to 1.
  EXPECT_EQ(global_->Register(module.Get()), omu::errFound);
  EXPECT_EQ(count(), 2u);
  EXPECT_EQ(global_->Unregister(module.Get()), omu::sOk);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(global_->Unregister(module.Get()), omu::errNotFound);
  EXPECT_EQ(global_->Register(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(global_->Unregister(nullptr), omu::errInvalidArgument);
  const omu::SerObjDescriptor* found = nullptr;
  // Once the module is unregistered, lookups no longer reach its ids.
  EXPECT_EQ(registry_->GetMetaInfo(16, &found), omu::errNotFound);
}

TEST_F(GlobalRegistryTest, ConcurrentRegistrationsAllLand) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  std::vector<omu::SerObjDescriptor> descriptors;
  // All descriptors are made before any thread starts, because the registry is given their
  // addresses and a growing vector would move them. The ids are distinct but not ascending: index
  // 12 gives 1000 + 95028 = 96028, and index 13 wraps round to 1000 + 2944 = 3944.
  for (int i = 0; i < kThreads * kPerThread; ++i)
    descriptors.push_back(MakeDescriptor(static_cast<omu::uint32>(1000 + i * 7919 % 100003), "Concurrent"));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread takes every fourth descriptor, so thread 1 registers indexes 1, 5, 9 up to
      // 797. No descriptor is registered twice and together the threads cover all 800.
      for (int i = 0; i < kPerThread; ++i) registry_->RegisterMetaInfo(&descriptors[t + i * kThreads]);
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<omu::uint32> ids = Ids();
  // Results are not checked inside the threads; a lost registration shows up here as a missing id.
  ASSERT_EQ(ids.size(), descriptors.size());
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // Looks only at neighbours, which is enough to find duplicates because the list was just checked
  // to be sorted.
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

}  // namespace
