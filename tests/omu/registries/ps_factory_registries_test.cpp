// The proxy/stub factory registries: the module list and its creators, the
// global registry over module lists, and the root locator's map.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "omu/registries/omu_service_ps_factory_registry.h"
#include "omu/registries/ps_factory_registry_impl.h"
#include "omu/registries/root_ps_factory_registry.h"
#include "omu/rtl/objbase.h"
#include "omu/rtl/objptr.h"
#include "omu/sync/lock_guards.h"
#include "omu/threading/iasync_operation_controller.h"
#include "registry_fixture.h"

namespace {

using registry_fixture::FakePSFactory;
using registry_fixture::Locator;

// Copies the ids into a standard vector, keeping the registry's order, so that tests can compare
// them with a literal list.
std::vector<omu::uint32> IdsOf(omu::IPSFactoryRegistry2* registry) {
  omu::types::vector_t<omu::uint32> ids;
  EXPECT_EQ(registry->GetIds(ids), omu::sOk);
  return std::vector<omu::uint32>(ids.begin(), ids.end());
}

// Each test gets a fresh module list made through its class factory, and ends by checking that the
// locator's allocator has nothing left alive.
class ModuleListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(factory_.CreateInstance(&locator_, OMU_UUID_OF(omu::IPSFactoryRegistry2), list_.RefVoid()), omu::sOk);
  }
  void TearDown() override {
    // Has to come before the count, because the list itself lives in the locator's allocator.
    list_.Reset();
    EXPECT_EQ(locator_.allocator.live(), 0);
  }

  // Members are destroyed in reverse order, so the locator and the fake outlive the list that uses
  // them.
  Locator locator_;
  FakePSFactory fake_;
  omu::AutoObject<omu::GenericObjectFactory<omu::OmuServicePSFactoryRegistry>> factory_;
  omu::objptr_t<omu::IPSFactoryRegistry2> list_;
};

TEST_F(ModuleListTest, ListsItsThreeInterfacesInOrder) {
  // The ids come back in ascending order, and the comparison also fails on a missing or an extra
  // one.
  EXPECT_EQ(IdsOf(list_.Get()), (std::vector<omu::uint32>{0x1daa4e9a, 0x84b5bc07, 0xef80ce2c}));
  EXPECT_EQ(omu::OmuServicePSFactoryRegistry::kClassId, 0x2839fb5eu);
}

TEST_F(ModuleListTest, MakesTheLocatorFactoryOnceOnFirstDemand) {
  omu::objptr_t<omu::IPSFactory> first, second;
  ASSERT_EQ(list_->GetFactory(OMU_UUID_OF(omu::IServiceLocator), first.Ref()), omu::sOk);
  ASSERT_EQ(list_->GetFactory(OMU_UUID_OF(omu::IServiceLocator), second.Ref()), omu::sOk);
  EXPECT_NE(first.Get(), nullptr);
  // The second demand is answered with the factory stored by the first, not with a new one.
  EXPECT_EQ(first.Get(), second.Get());
  void* out = nullptr;
  EXPECT_EQ(first->QueryInterface(0x12345, &out), omu::errNoInterface);
}

// Eight threads ask for a factory that does not exist yet. Whichever of them makes it, all must
// end up with the same pointer.
TEST_F(ModuleListTest, ConcurrentFirstDemandsAllGetTheStoredFactory) {
  constexpr int kThreads = 8;
  std::vector<omu::IPSFactory*> got(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own element, so the vector needs no lock.
    threads.emplace_back([this, &got, i] {
      omu::IPSFactory* factory = nullptr;
      if (omu::Succeeded(list_->GetFactory(OMU_UUID_OF(omu::IAsyncOperationController), &factory))) got[i] = factory;
    });
  }
  // The results may be read only after every thread has finished.
  for (std::thread& thread : threads) thread.join();
  for (omu::IPSFactory* factory : got) {
    EXPECT_EQ(factory, got[0]);
    // Each successful demand handed out its own reference; one kept here would show up as a live
    // object in TearDown.
    if (factory) factory->Release();
  }
  // Without this check eight failures would pass, since eight null pointers are equal too.
  EXPECT_NE(got[0], nullptr);
}

TEST_F(ModuleListTest, EveryListedInterfaceHasAFactory) {
  for (omu::uint32 iid : IdsOf(list_.Get())) {
    omu::objptr_t<omu::IPSFactory> factory;
    EXPECT_EQ(list_->GetFactory(iid, factory.Ref()), omu::sOk) << iid;
    EXPECT_TRUE(factory) << iid;
  }
  omu::objptr_t<omu::IPSFactory> factory;
  // An id without a row is told apart from a row whose creator fails, which answers with the
  // creator's own code.
  EXPECT_EQ(list_->GetFactory(0x42, factory.Ref()), omu::errNotFound);
}

TEST_F(ModuleListTest, OwnTableRulesOfTheBase) {
  FakePSFactory& factory = fake_;
  // The row counts as taken although nobody has asked for its factory yet.
  EXPECT_EQ(list_->RegisterFactory(0x84b5bc07, &factory), omu::errFound);
  EXPECT_EQ(list_->RegisterFactory(0x10, nullptr), omu::errInvalidArgument);
  EXPECT_EQ(list_->RegisterFactory(0x10, &factory), omu::sOk);
  // The table holds one reference of its own, given back when the id is unregistered.
  EXPECT_EQ(factory.refs(), 1);
  // 0x10 was registered last but is the smallest id, so it comes first: the order follows the ids,
  // not the registrations.
  EXPECT_EQ(IdsOf(list_.Get()).front(), 0x10u);
  EXPECT_EQ(list_->UnregisterFactory(0x10), omu::sOk);
  EXPECT_EQ(factory.refs(), 0);
  EXPECT_EQ(list_->UnregisterFactory(0x10), omu::errNotFound);
  // The id is absent by now, yet the answer is not errNotFound: the null pointer is refused before
  // the lookup.
  EXPECT_EQ(list_->GetFactory(0x10, nullptr), omu::errInvalidArgument);
}

TEST_F(ModuleListTest, GetIdsResizesTheCallersVector) {
  // Seven elements at the start and three afterwards show that the contents are replaced, not
  // appended to.
  omu::types::vector_t<omu::uint32> ids(7);
  ASSERT_EQ(list_->GetIds(ids), omu::sOk);
  EXPECT_EQ(ids.size(), 3u);
}

// A module list with a creator that fails (id 1), and, when asked, a second
// row for the same id, which makes its construction fail.
template <bool kDuplicateRow>
class CreatorList : public omu::PSFactoryRegistryBase {
 public:
  explicit CreatorList(omu::IServiceLocator* locator) : PSFactoryRegistryBase(locator) {}
  // Its result decides whether CreateAndInit hands the object out: a failure returned here becomes
  // the result of the creation.
  omu::result_t CompleteConstruction() {
    const omu::result_t made = Init();
    if (omu::Failed(made)) return made;
    // Rows are inserted with the registry's lock held exclusively.
    omu::sync::ExclusiveLockGuard guard(lock());
    const omu::result_t first =
        InsertFactory(1, [](omu::IServiceLocator*, omu::IPSFactory**) { return omu::errAccessDenied; }, nullptr);
    // The repeated id is refused with errFound even though this row has neither a creator nor a
    // factory.
    return kDuplicateRow ? InsertFactory(1, nullptr, nullptr) : first;
  }
};

TEST(ModuleListCreators, ACreatorsFailureIsPassedOn) {
  Locator locator;
  omu::Object<CreatorList<false>, omu::LocatorObjectFactory>* list = nullptr;
  ASSERT_EQ(omu::CreateAndInit<CreatorList<false>>(&locator, &list), omu::sOk);
  omu::IPSFactory* out = nullptr;
  EXPECT_EQ(list->GetFactory(1, &out), omu::errAccessDenied);
  // Asking again gives the same error, so a failed creation does not leave a null factory behind
  // as if it were a success.
  EXPECT_EQ(list->GetFactory(1, &out), omu::errAccessDenied);
  EXPECT_EQ(out, nullptr);
  list->Release();
  EXPECT_EQ(locator.allocator.live(), 0);
}

// When construction fails the caller gets the error and a null pointer, and the half-made list is
// gone from the allocator.
TEST(ModuleListCreators, AFailedInitIsTracedAndReleasesTheList) {
  Locator locator;
  omu::Object<CreatorList<true>, omu::LocatorObjectFactory>* list = nullptr;
  EXPECT_EQ(omu::CreateAndInit<CreatorList<true>>(&locator, &list), omu::errFound);
  EXPECT_TRUE(locator.tracer.HasMessageContaining("Failed to construct object; result = 8000004d"));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(locator.allocator.live(), 0);
}

// Puts one global registry, seen through two of its interfaces, next to one module list that tests
// may register with it.
class GlobalRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(impl_.CreateInstance(&locator_, OMU_UUID_OF(omu::IPSFactoryRegistry), global_.RefVoid()), omu::sOk);
    // This is a second reference to the same object, so TearDown must reset both pointers before
    // the registry can go.
    ASSERT_EQ(global_->QueryInterface(OMU_UUID_OF(omu::IGlobalPSFactoryRegistry), modules_.RefVoid()), omu::sOk);
    ASSERT_EQ(list_.CreateInstance(&locator_, OMU_UUID_OF(omu::IPSFactoryRegistry2), module_.RefVoid()), omu::sOk);
  }
  void TearDown() override {
    modules_.Reset();
    global_.Reset();
    module_.Reset();
    EXPECT_EQ(locator_.allocator.live(), 0);
  }
  // Returns a borrowed pointer: the reference from the query is given back at once, and global_
  // keeps the object alive for the caller.
  omu::IPSFactoryRegistry2* global2() {
    omu::IPSFactoryRegistry2* face = nullptr;
    EXPECT_EQ(global_->QueryInterface(OMU_UUID_OF(omu::IPSFactoryRegistry2), reinterpret_cast<void**>(&face)),
              omu::sOk);
    face->Release();
    return face;
  }

  // The locator and the fake factory come first so that they are destroyed after the registries
  // holding references to them.
  Locator locator_;
  FakePSFactory own;
  omu::AutoObject<omu::GenericObjectFactory<omu::services::PSFactoryRegistryImpl>> impl_;
  omu::AutoObject<omu::GenericObjectFactory<omu::OmuServicePSFactoryRegistry>> list_;
  omu::objptr_t<omu::IPSFactoryRegistry> global_;
  omu::objptr_t<omu::IGlobalPSFactoryRegistry> modules_;
  omu::objptr_t<omu::IPSFactoryRegistry2> module_;
};

TEST_F(GlobalRegistryTest, FindsFactoriesOfRegisteredModules) {
  omu::objptr_t<omu::IPSFactory> factory;
  EXPECT_EQ(global_->GetFactory(0x84b5bc07, factory.Ref()), omu::errNotFound);
  ASSERT_EQ(modules_->Register(module_.Get()), omu::sOk);
  // The same list cannot be added twice, although a different list with the same ids can.
  EXPECT_EQ(modules_->Register(module_.Get()), omu::errFound);
  EXPECT_EQ(global_->GetFactory(0x84b5bc07, factory.Ref()), omu::sOk);
  EXPECT_EQ(IdsOf(global2()), (std::vector<omu::uint32>{0x1daa4e9a, 0x84b5bc07, 0xef80ce2c}));
  // Gives back the factory before its module is withdrawn and the pointer is used again.
  factory.Reset();
  EXPECT_EQ(modules_->Unregister(module_.Get()), omu::sOk);
  EXPECT_EQ(modules_->Unregister(module_.Get()), omu::errNotFound);
  EXPECT_EQ(global_->GetFactory(0x84b5bc07, factory.Ref()), omu::errNotFound);
}

TEST_F(GlobalRegistryTest, OwnFactoryForAModuleInterfaceIsTracedAndWins) {
  ASSERT_EQ(modules_->Register(module_.Get()), omu::sOk);
  locator_.tracer.Clear();
  // An id that a module already serves is accepted all the same; the clash is only traced, in a
  // single message.
  ASSERT_EQ(global_->RegisterFactory(0x84b5bc07, &own), omu::sOk);
  const auto messages = locator_.tracer.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].level, 500);
  const std::string text = messages[0].text;
  // A search that may match only at position 0 is a test for a prefix. The object's address
  // follows it and changes from run to run, so the text is checked in two pieces.
  EXPECT_EQ(text.rfind("omu::services::PSFactoryRegistryImpl::RegisterFactory @0x", 0), 0u) << text;
  // The trace prints the id in decimal: 2226502663 is 0x84b5bc07.
  EXPECT_NE(text.find(" Factory id 2226502663 has already registred"), std::string::npos) << text;
  omu::objptr_t<omu::IPSFactory> found;
  ASSERT_EQ(global_->GetFactory(0x84b5bc07, found.Ref()), omu::sOk);
  EXPECT_EQ(found.Get(), &own);
  // This reference has to go first, or the count checked below would still be 1.
  found.Reset();
  EXPECT_EQ(global_->UnregisterFactory(0x84b5bc07), omu::sOk);
  EXPECT_EQ(own.refs(), 0);
}

TEST_F(GlobalRegistryTest, ASecondModuleServingTheSameIdsIsTracedAndKept) {
  ASSERT_EQ(modules_->Register(module_.Get()), omu::sOk);
  // Another object of the same class, so it is a new list to the registry although its ids are the
  // same.
  omu::objptr_t<omu::IPSFactoryRegistry2> twin;
  ASSERT_EQ(list_.CreateInstance(&locator_, OMU_UUID_OF(omu::IPSFactoryRegistry2), twin.RefVoid()), omu::sOk);
  locator_.tracer.Clear();
  EXPECT_EQ(modules_->Register(twin.Get()), omu::sOk);
  // The locator's id is made by both; the scheduler entry has no creator and
  // answers no factory, so it is not reported.
  EXPECT_TRUE(locator_.tracer.HasMessageContaining(
      "omu::services::PSFactoryRegistryImpl::Register @0x"));
  EXPECT_TRUE(locator_.tracer.HasMessageContaining(" Factory id 2226502663 has already registred"));
  // Three ids from each of the two lists: repeated ids are not merged.
  EXPECT_EQ(IdsOf(global2()).size(), 6u);
  EXPECT_EQ(modules_->Unregister(twin.Get()), omu::sOk);
}

TEST_F(GlobalRegistryTest, AnswersItsFaces) {
  void* out = nullptr;
  EXPECT_EQ(global_->QueryInterface(0x12345, &out), omu::errNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(omu::services::PSFactoryRegistryImpl::kClassId, 0x59e90960u);
  EXPECT_EQ(modules_->Register(nullptr), omu::errInvalidArgument);
}

// The factories are declared before the registry, so they are still there when it lets go of what
// it holds.
class RootMapTest : public ::testing::Test {
 protected:
  FakePSFactory first, second;
  omu::AutoObject<omu::service::PSFactoryRegistry> registry_;
};

// Unlike the module list, which answers errFound and errNotFound, this map uses one code both for
// a taken id and for removing an absent one. A lookup still answers errNotFound.
TEST_F(RootMapTest, DuplicatesAndAbsentIdsAnswerAlreadyDone) {
  ASSERT_EQ(registry_.Init(nullptr), omu::sOk);
  ASSERT_EQ(registry_.RegisterFactory(0x77, &first), omu::sOk);
  EXPECT_EQ(registry_.RegisterFactory(0x77, &second), omu::errAlreadyDone);
  omu::objptr_t<omu::IPSFactory> found;
  ASSERT_EQ(registry_.GetFactory(0x77, found.Ref()), omu::sOk);
  EXPECT_EQ(found.Get(), &first);
  found.Reset();
  EXPECT_EQ(registry_.UnregisterFactory(0x78), omu::errAlreadyDone);
  EXPECT_EQ(registry_.UnregisterFactory(0x77), omu::sOk);
  EXPECT_EQ(first.refs(), 0);
  EXPECT_EQ(registry_.GetFactory(0x77, found.Ref()), omu::errNotFound);
}

TEST_F(RootMapTest, RefusesInvalidArgumentsAndClearReleases) {
  FakePSFactory& factory = first;
  EXPECT_EQ(registry_.RegisterFactory(0, &factory), omu::errInvalidArgument);
  EXPECT_EQ(registry_.RegisterFactory(1, nullptr), omu::errInvalidArgument);
  EXPECT_EQ(registry_.UnregisterFactory(0), omu::errInvalidArgument);
  ASSERT_EQ(registry_.RegisterFactory(1, &factory), omu::sOk);
  // One factory may serve several ids. Each entry holds a reference, so there are two here and
  // Clear must give back both.
  ASSERT_EQ(registry_.RegisterFactory(2, &factory), omu::sOk);
  registry_.Clear();
  EXPECT_EQ(factory.refs(), 0);
  void* out = nullptr;
  EXPECT_EQ(registry_.QueryInterface(OMU_UUID_OF(omu::IPSFactoryRegistry2), &out), omu::errNoInterface);
}

}  // namespace
