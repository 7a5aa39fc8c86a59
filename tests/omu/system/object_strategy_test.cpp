// The service strategies: what an object keeps of its locator, how its getters fail,
// and that the last Release of a locator-made object never throws, whatever the
// locator does after creation.
#include <gtest/gtest.h>

#include <string>

#include "object_test_interfaces.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/objbase.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/expect_thrown.h"
#include "support/test_locator.h"

namespace {

using object_test::IFoo;
using test_support::TestLocator;

// Builds one small class on each service strategy and compares how it reaches the allocator and
// tracer of its locator. The direct strategy asks again on each call, the storing one takes both
// during construction, and the caching one fetches the allocator on first use. The locator counts
// allocator lookups and can start refusing them at any moment, which makes these differences
// visible. Tests of the getters' failures use `AutoObject`, which needs no allocator for the
// object itself.
template <class Strategy>
class Probe : public IFoo, public omu::ObjectRootEx<Strategy> {
 public:
  OMU_INTERFACE_MAP(IFoo)
  explicit Probe(omu::IServiceLocator* locator) : omu::ObjectRootEx<Strategy>(locator) {}
  int Foo() override { return 0; }
};

// Made from the locator's allocator, so creation does a lookup of its own before any getter runs.
template <class Strategy>
using ProbeObject = omu::Object<Probe<Strategy>, omu::LocatorObjectFactory>;

class ObjectStrategyTest : public ::testing::Test {
 protected:
  void SetUp() override { countBefore_ = omu::detail::GetModuleObjectCount(); }

  void ExpectAllReturned() {
    EXPECT_EQ(0, allocator_.live());
    EXPECT_EQ(0, allocator_.refs());
    EXPECT_EQ(0, tracer_.References());
    EXPECT_EQ(0, locator_.refs());
    EXPECT_EQ(countBefore_, omu::detail::GetModuleObjectCount());
  }

  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer tracer_;
  // Points at the two members above and so has to be declared after them.
  TestLocator locator_{&allocator_, &tracer_};
  omu::uint32 countBefore_ = 0;
};

// Compares file, line and message, since the getters throw one exception type and differ only in
// these values.
void ExpectRuntimeError(const omu::RuntimeError& e, int line, const std::u16string& message) {
  EXPECT_STREQ("objbase", e.GetFile());
  EXPECT_EQ(line, e.GetLine());
  EXPECT_EQ(message, std::u16string(e.GetMessage().c_str()));
}

TEST_F(ObjectStrategyTest, DirectAsksTheLocatorOnEveryCall) {
  Probe<omu::DirectServiceStrategy>* probe = nullptr;
  ASSERT_EQ(omu::sOk, ProbeObject<omu::DirectServiceStrategy>::CreateInstance(&locator_, &probe));
  // Creation has already used the allocator, so the getters are measured from this number: two
  // calls must add exactly two.
  const int lookups = locator_.allocatorLookups();
  EXPECT_EQ(&allocator_, probe->GetAllocator().Get());
  EXPECT_EQ(&allocator_, probe->GetAllocator().Get());
  EXPECT_EQ(lookups + 2, locator_.allocatorLookups());
  EXPECT_EQ(&tracer_, probe->GetTracer().Get());
  probe->Release();
  ExpectAllReturned();
}

TEST_F(ObjectStrategyTest, DirectGettersThrowTheirRuntimeErrors) {
  TestLocator bare(nullptr, nullptr);
  // `bare` is declared first and so outlives the probe that refers to it.
  omu::AutoObject<Probe<omu::DirectServiceStrategy>> probe(&bare);
  test_support::ExpectThrown<omu::RuntimeError>([&] { probe.GetAllocator(); }, [&](const auto& e) {
    ExpectRuntimeError(e, 130, u"GetAllocator error: can't get interface");
  });
  test_support::ExpectThrown<omu::RuntimeError>([&] { probe.GetTracer(); }, [&](const auto& e) {
    ExpectRuntimeError(e, 138, u"GetTracer error: can't get interface");
  });
  // The `Find` forms return an empty pointer in the same situation where the `Get` forms throw.
  EXPECT_EQ(nullptr, probe.FindAllocator().Get());
  EXPECT_EQ(nullptr, probe.FindTracer().Get());

  // Without any locator the getter throws the same exception type and does not dereference null.
  omu::AutoObject<Probe<omu::DirectServiceStrategy>> orphan(nullptr);
  EXPECT_THROW(orphan.GetAllocator(), omu::RuntimeError);
}

TEST_F(ObjectStrategyTest, StoreKeepsAllocatorAndTracerFromConstruction) {
  Probe<omu::StoreServiceStrategy>* probe = nullptr;
  ASSERT_EQ(omu::sOk, ProbeObject<omu::StoreServiceStrategy>::CreateInstance(&locator_, &probe));
  const int lookups = locator_.allocatorLookups();
  EXPECT_EQ(&allocator_, probe->GetAllocator());
  EXPECT_EQ(&tracer_, probe->GetTracer());
  // No lookup was added, because both pointers were fetched in the constructor.
  EXPECT_EQ(lookups, locator_.allocatorLookups());
  // This is the strategy's own reference. It is held until the object dies.
  EXPECT_EQ(1, tracer_.References());
  probe->Release();
  ExpectAllReturned();
}

TEST_F(ObjectStrategyTest, StoreWithoutTracerFailsConstruction) {
  // The allocator is there, so the block is obtained. The constructor then fails for want of a
  // tracer, and the block has to go back.
  TestLocator noTracer(&allocator_, nullptr);
  Probe<omu::StoreServiceStrategy>* probe = nullptr;
  EXPECT_EQ(omu::errConstructionFailed,
            ProbeObject<omu::StoreServiceStrategy>::CreateInstance(&noTracer, &probe));
  EXPECT_EQ(nullptr, probe);
  EXPECT_EQ(0, noTracer.refs());
  ExpectAllReturned();
}

TEST_F(ObjectStrategyTest, CacheFetchesTheAllocatorOnceOnFirstUse) {
  Probe<omu::CacheServiceStrategy>* probe = nullptr;
  ASSERT_EQ(omu::sOk, ProbeObject<omu::CacheServiceStrategy>::CreateInstance(&locator_, &probe));
  const int lookups = locator_.allocatorLookups();
  EXPECT_EQ(&allocator_, probe->GetAllocator());
  EXPECT_EQ(&allocator_, probe->GetAllocator());
  // Two calls add one lookup: the first fetches the allocator and the second reuses it.
  EXPECT_EQ(lookups + 1, locator_.allocatorLookups());
  probe->Release();
  ExpectAllReturned();
}

TEST_F(ObjectStrategyTest, CacheWithoutAllocatorThrowsAndFetchesAgainLater) {
  omu::AutoObject<Probe<omu::CacheServiceStrategy>> probe(&locator_);
  locator_.RefuseAllocator(omu::errNotFound);
  // A failed fetch is not remembered, so the getter works as soon as the locator offers its
  // allocator again.
  EXPECT_THROW(probe.GetAllocator(), omu::RuntimeError);
  locator_.RefuseAllocator(omu::sOk);
  EXPECT_EQ(&allocator_, probe.GetAllocator());
}

// The last Release must neither throw nor free into another allocator when the
// locator no longer offers one: the object gives its block back to the allocator it
// was made from.
TEST_F(ObjectStrategyTest, LastReleaseSurvivesALocatorThatLostItsAllocator) {
  Probe<omu::DirectServiceStrategy>* probe = nullptr;
  ASSERT_EQ(omu::sOk, ProbeObject<omu::DirectServiceStrategy>::CreateInstance(&locator_, &probe));
  // Refuses from here on, after the object was made, so the release can't depend on a fresh
  // lookup.
  locator_.RefuseAllocator(omu::errInvalidState);
  EXPECT_EQ(0u, probe->Release());
  EXPECT_EQ(1, allocator_.frees());
  // Together with the single free above, this shows that the block went back to the allocator it
  // came from.
  EXPECT_EQ(0, allocator_.bad_frees());
  ExpectAllReturned();
}

}  // namespace
