// The root locator's class-factory and service registries: order, duplicates,
// lookups by any key, and the references they hold.
#include <gtest/gtest.h>

#include <vector>

#include "omu/registries/root_factory_registry.h"
#include "omu/registries/root_services_registry.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/objptr.h"
#include "registry_fixture.h"

namespace {

using omu::services::RootFactoryRegistry;
using omu::services::RootServicesRegistry;
using registry_fixture::Counted;
using registry_fixture::FakeObjectFactory;

// A service for interface id 0x100 under any registration.
struct IServiceA : omu::IObject {
  OMU_INTERFACE_ID(0x100);
};
struct IServiceB : omu::IObject {
  OMU_INTERFACE_ID(0x200);
};

// Through its base it answers ids 0 and 0x100 and nothing else, which the lookups below rely on.
class Service : public Counted<IServiceA> {};

// Answers QueryInterface for IServiceA and IServiceB with itself.
class TwoFaced : public IServiceA, public IServiceB {
 public:
  // This one function overrides the AddRef of both bases, so references taken through either face
  // go into one count.
  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++refs); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--refs); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    // The casts matter: the two bases lie at different addresses, and the caller will treat the
    // pointer as the interface it asked for.
    if (iid == OMU_UUID_OF(IServiceA)) {
      *out = static_cast<IServiceA*>(this);
    } else if (iid == OMU_UUID_OF(IServiceB)) {
      *out = static_cast<IServiceB*>(this);
    } else {
      *out = nullptr;
      return omu::errNoInterface;
    }
    // Reached only for a known id; a refusal leaves the count alone.
    AddRef();
    return omu::sOk;
  }
  long refs = 0;
};

class FactoryRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(registry_.Init(nullptr), omu::sOk); }
  // Made before the registry, so that they outlive what it holds.
  FakeObjectFactory first, second;
  omu::AutoObject<RootFactoryRegistry> registry_;
};

TEST_F(FactoryRegistryTest, RegistersFindsAndRemovesByClassId) {
  EXPECT_EQ(registry_.RegisterFactory(7, &first), omu::sOk);
  // An id with its top bit set is a key like any other.
  EXPECT_EQ(registry_.RegisterFactory(0xF0000000, &second), omu::sOk);
  EXPECT_EQ(first.refs(), 1);

  omu::objptr_t<omu::IObjectFactory> found;
  EXPECT_EQ(registry_.GetFactory(0xF0000000, found.Ref()), omu::sOk);
  EXPECT_EQ(found.Get(), &second);
  // Gives back the looked-up reference, so that only the registry's own remains.
  found.Reset();

  EXPECT_EQ(registry_.UnregisterFactory(7), omu::sOk);
  EXPECT_EQ(first.refs(), 0);
  // Preset to a known pointer to show that a failed lookup leaves the caller's variable as it was.
  omu::IObjectFactory* untouched = &second;
  EXPECT_EQ(registry_.GetFactory(7, &untouched), omu::errNotFound);
  EXPECT_EQ(untouched, &second);
  EXPECT_EQ(registry_.UnregisterFactory(7), omu::errNotFound);
}

TEST_F(FactoryRegistryTest, DuplicateClassIdKeepsTheFirstFactory) {
  ASSERT_EQ(registry_.RegisterFactory(5, &first), omu::sOk);
  EXPECT_EQ(registry_.RegisterFactory(5, &second), omu::errAlreadyExists);
  // The refused factory is not held.
  EXPECT_EQ(second.refs(), 0);
  omu::objptr_t<omu::IObjectFactory> found;
  ASSERT_EQ(registry_.GetFactory(5, found.Ref()), omu::sOk);
  EXPECT_EQ(found.Get(), &first);
}

TEST_F(FactoryRegistryTest, RefusesNullAndZeroArguments) {
  FakeObjectFactory& factory = first;
  omu::IObjectFactory* out = nullptr;
  EXPECT_EQ(registry_.RegisterFactory(0, &factory), omu::errInvalidArgument);
  EXPECT_EQ(registry_.RegisterFactory(1, nullptr), omu::errInvalidArgument);
  EXPECT_EQ(registry_.UnregisterFactory(0), omu::errInvalidArgument);
  EXPECT_EQ(registry_.GetFactory(0, &out), omu::errInvalidArgument);
  EXPECT_EQ(registry_.GetFactory(1, nullptr), omu::errInvalidArgument);
  EXPECT_EQ(factory.refs(), 0);
}

TEST_F(FactoryRegistryTest, ClearReleasesEveryFactory) {
  // Registered in descending order, so clearing is tried with ids that did not arrive sorted.
  ASSERT_EQ(registry_.RegisterFactory(2, &first), omu::sOk);
  ASSERT_EQ(registry_.RegisterFactory(1, &second), omu::sOk);
  registry_.Clear();
  EXPECT_EQ(first.refs(), 0);
  EXPECT_EQ(second.refs(), 0);
  omu::IObjectFactory* out = nullptr;
  EXPECT_EQ(registry_.GetFactory(1, &out), omu::errNotFound);
}

TEST_F(FactoryRegistryTest, AnswersItsOwnInterfaceOnly) {
  void* out = nullptr;
  EXPECT_EQ(registry_.QueryInterface(OMU_UUID_OF(omu::IFactoryRegistry), &out), omu::sOk);
  EXPECT_EQ(out, static_cast<omu::IFactoryRegistry*>(&registry_));
  EXPECT_EQ(registry_.QueryInterface(OMU_UUID_OF(omu::IServiceRegistry), &out), omu::errNoInterface);
  // A refused query clears the pointer, whereas the failed GetFactory above leaves it alone.
  EXPECT_EQ(out, nullptr);
}

class ServicesRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(registry_.Init(nullptr), omu::sOk); }

  // Passes the ids as a half-open range from the first to one past the last, so an empty vector
  // gives an empty range.
  omu::result_t Register(omu::uint32 key, std::vector<omu::uint32> ids, omu::IObject* service) {
    return registry_.RegisterService(key, ids.data(), ids.data() + ids.size(), service);
  }
  // Gives back the reference at once and returns the pointer for comparison only. Null means that
  // nothing was found, and the code is stored if the caller asked for it.
  omu::IObject* Lookup(omu::uint32 iid, omu::uint32 key, omu::result_t* result = nullptr) {
    void* out = nullptr;
    const omu::result_t r = registry_.GetService(iid, key, &out);
    if (result) *result = r;
    if (out) static_cast<omu::IObject*>(out)->Release();
    return static_cast<omu::IObject*>(out);
  }

  // The services stand before the registry so that they outlive the references it holds.
  Service underFive, underThree;
  TwoFaced twoFaced;
  omu::AutoObject<RootServicesRegistry> registry_;
};

TEST_F(ServicesRegistryTest, KeyZeroFindsTheLowestKey) {
  // The higher key goes in first, so finding underThree below shows that key 0 picks the lowest
  // key and not the oldest entry.
  ASSERT_EQ(Register(5, {0x100}, &underFive), omu::sOk);
  ASSERT_EQ(Register(3, {0x100}, &underThree), omu::sOk);
  EXPECT_EQ(Lookup(0x100, 0), &underThree);
  EXPECT_EQ(Lookup(0x100, 5), &underFive);
  omu::result_t result = omu::sOk;
  // A key other than 0 has to match exactly; there is no fallback to 3 or 5.
  EXPECT_EQ(Lookup(0x100, 7, &result), nullptr);
  EXPECT_EQ(result, omu::errNoInterface);
  EXPECT_EQ(Lookup(0x300, 0, &result), nullptr);
  EXPECT_EQ(result, omu::errNoInterface);
}

TEST_F(ServicesRegistryTest, OneKeyForSeveralInterfaces) {
  TwoFaced& service = twoFaced;
  // The cast picks one of two IObject bases; without it the conversion would be ambiguous.
  ASSERT_EQ(Register(9, {0x200, 0x100}, static_cast<IServiceA*>(&service)), omu::sOk);
  // One reference for each of the two interface ids.
  EXPECT_EQ(service.refs, 2);
  EXPECT_EQ(Lookup(0x100, 9), static_cast<IServiceA*>(&service));
  // The service was registered through its IServiceA face, yet the IServiceB one comes back, since
  // its own QueryInterface supplies the pointer.
  EXPECT_EQ(Lookup(0x200, 0), static_cast<IServiceB*>(&service));
  // A single call removes the key from both interfaces and gives back both references.
  EXPECT_EQ(registry_.UnregisterService(9), omu::sOk);
  EXPECT_EQ(service.refs, 0);
  EXPECT_EQ(Lookup(0x100, 0), nullptr);
  EXPECT_EQ(Lookup(0x200, 0), nullptr);
  // Removing an absent key counts as success here, unlike in the class-factory registry, which
  // answers errNotFound.
  EXPECT_EQ(registry_.UnregisterService(9), omu::sOk);
}

TEST_F(ServicesRegistryTest, TheServicesOwnQueryInterfaceAnswers) {
  Service& service = underFive;  // answers 0x100 only
  // Registration does not ask the service whether it supports 0x200; the mismatch shows only at
  // lookup.
  ASSERT_EQ(Register(4, {0x200}, &service), omu::sOk);
  omu::result_t result = omu::sOk;
  EXPECT_EQ(Lookup(0x200, 0, &result), nullptr);
  EXPECT_EQ(result, omu::errNoInterface);
}

TEST_F(ServicesRegistryTest, KeyInUseIsRefusedWhateverTheInterface) {
  ASSERT_EQ(Register(6, {0x100}, &underFive), omu::sOk);
  // Keys are unique over the whole registry, so 6 is taken for 0x200 too, although only 0x100 uses
  // it.
  EXPECT_EQ(Register(6, {0x200}, &underThree), omu::errAlreadyDone);
  EXPECT_EQ(underThree.refs(), 0);
  EXPECT_EQ(Lookup(0x200, 0), nullptr);
}

TEST_F(ServicesRegistryTest, RefusesInvalidArguments) {
  Service& service = underFive;
  const omu::uint32 id = 0x100;
  EXPECT_EQ(registry_.RegisterService(0, &id, &id + 1, &service), omu::errInvalidArgument);
  // Begin equals end, so the range names no interface.
  EXPECT_EQ(registry_.RegisterService(1, &id, &id, &service), omu::errInvalidArgument);
  EXPECT_EQ(registry_.RegisterService(1, nullptr, nullptr, &service), omu::errInvalidArgument);
  EXPECT_EQ(registry_.RegisterService(1, &id, &id + 1, nullptr), omu::errInvalidArgument);
  EXPECT_EQ(registry_.UnregisterService(0), omu::errInvalidArgument);
  EXPECT_EQ(registry_.GetService(0x100, 0, nullptr), omu::errInvalidArgument);
  // None of the refused calls kept a reference.
  EXPECT_EQ(service.refs(), 0);
}

TEST_F(ServicesRegistryTest, ClearReleasesEveryEntry) {
  TwoFaced& service = twoFaced;
  // Two ids mean two references, and Clear has to give back both.
  ASSERT_EQ(Register(1, {0x100, 0x200}, static_cast<IServiceA*>(&service)), omu::sOk);
  registry_.Clear();
  EXPECT_EQ(service.refs, 0);
}

}  // namespace
