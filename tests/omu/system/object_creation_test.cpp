// Creation and destruction of Object<> through its factory policies, the creators and
// GenericObjectFactory: where the memory comes from and goes back to, what a failure
// returns and traces, and that the module object count balances.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "object_test_interfaces.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/objbase.h"
#include "support/capturing_tracer.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"

namespace {

using object_test::IBar;
using object_test::IFoo;
using object_test::kUnknownIid;
using test_support::TestLocator;

// Creates small gadget classes through the locator, heap and self-destroying factories and makes
// the allocator, the constructor or the second creation step fail on demand. Globals steer the
// gadgets and count their destructors, because the factories build the objects and a test can't
// reach them beforehand; `SetUp` resets these globals for each test. After each scenario the
// fixture compares blocks, references and the module object count with their starting state. The
// generic factory tests reuse that fixture and add the choice of interface by id.
const std::string kPrefix = "Exception during object construction: ";

// What the next Gadget constructor throws (nothing when empty).
std::function<void()> g_constructorThrows;
// Counts finished objects only: C++ does not run the destructor of an object whose own constructor
// threw.
int g_destroyed = 0;

class Gadget : public IFoo, public IBar, public omu::ObjectRootEx<omu::DirectServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IFoo, IBar)
  explicit Gadget(omu::IServiceLocator* locator) : ObjectRootEx(locator) {
    // Runs after the base has been built with the locator, so a throw here also tests that the
    // base gives its locator reference back.
    if (g_constructorThrows) g_constructorThrows();
  }
  ~Gadget() override { ++g_destroyed; }
  int Foo() override { return 7; }
  int Bar() override { return 8; }
};

// A class with a second creation step whose result the test chooses.
omu::result_t g_stepResult = omu::sOk;

class SteppedGadget : public IFoo, public omu::ObjectRootEx<omu::NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IFoo)
  ~SteppedGadget() override { ++g_destroyed; }
  // Called by the creators once the constructor is done. A failure code makes them release the
  // object and return that code.
  omu::result_t CompleteConstruction() { return g_stepResult; }
  int Foo() override { return 9; }
};

// Defers its deletion until Finish() when asked to.
class LingeringGadget : public IFoo, public omu::ObjectRootEx<omu::NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IFoo)
  ~LingeringGadget() override { ++g_destroyed; }
  // Asked on the last `Release` under `SelfDestroyObjectFactory`. Returning true keeps the object
  // alive, and from then on `Finish` has to delete it.
  bool DeferSelfDestroy() noexcept {
    shuttingDown = true;
    return linger;
  }
  // The destructor is virtual, so this destroys the complete object that the factory built around
  // this class.
  void Finish() { delete this; }
  int Foo() override { return 10; }

  bool linger = false;
  bool shuttingDown = false;
};

using LocatorGadget = omu::Object<Gadget, omu::LocatorObjectFactory>;

class ObjectCreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_constructorThrows = nullptr;
    g_stepResult = omu::sOk;
    g_destroyed = 0;
    // The module count is shared by the whole process, so tests look at the difference from this
    // value and not at the count itself.
    countBefore_ = omu::detail::GetModuleObjectCount();
  }
  // Clears the thrower again so that it can't fire in a later test that builds a `Gadget`.
  void TearDown() override { g_constructorThrows = nullptr; }

  omu::uint32 LiveObjects() const { return omu::detail::GetModuleObjectCount() - countBefore_; }

  // Nothing is held any more: no block, no reference, no live object.
  void ExpectAllReturned() {
    EXPECT_EQ(0, allocator_.live());
    EXPECT_EQ(0, allocator_.refs());
    EXPECT_EQ(0, tracer_.References());
    EXPECT_EQ(0, locator_.refs());
    EXPECT_EQ(0u, LiveObjects());
  }

  test_support::CountingAllocator allocator_;
  test_support::CapturingTracer tracer_;
  // Takes the addresses of the two members above, so it must stay declared after them.
  TestLocator locator_{&allocator_, &tracer_};
  omu::uint32 countBefore_ = 0;
};

TEST_F(ObjectCreationTest, LocatorObjectLivesInTheLocatorsAllocatorAndReturnsThere) {
  Gadget* gadget = nullptr;
  ASSERT_EQ(omu::sOk, LocatorGadget::CreateInstance(&locator_, &gadget));
  ASSERT_NE(nullptr, gadget);
  EXPECT_EQ(1, allocator_.allocs());
  // The block is exactly as large as the complete `Object<>`, not the smaller `Gadget` part, and
  // has no extra header.
  EXPECT_EQ(sizeof(LocatorGadget), allocator_.live_bytes());
  EXPECT_EQ(1u, LiveObjects());
  EXPECT_EQ(1, locator_.refs());  // kept by the strategy
  EXPECT_EQ(&locator_, gadget->GetServiceLocator());

  EXPECT_EQ(0u, static_cast<IFoo*>(gadget)->Release());
  EXPECT_EQ(1, g_destroyed);
  EXPECT_EQ(1, allocator_.frees());
  EXPECT_EQ(0, allocator_.bad_frees());
  ExpectAllReturned();
  EXPECT_TRUE(tracer_.Texts().empty());
}

TEST_F(ObjectCreationTest, LocatorWithoutAllocatorGivesItsCodeUntraced) {
  const omu::result_t refusals[] = {omu::errNoInterface, omu::errNotImplemented,
                                    omu::errInvalidState};
  for (omu::result_t refusal : refusals) {
    locator_.RefuseAllocator(refusal);
    // Starts from a non-null value, so the null seen afterwards must have been written by the
    // failed call.
    IFoo* foo = reinterpret_cast<IFoo*>(object_test::Sentinel());
    EXPECT_EQ(refusal, LocatorGadget::CreateInstance(&locator_, &foo));
    EXPECT_EQ(nullptr, foo);
  }
  EXPECT_EQ(0, allocator_.allocs());
  // An allocator that can't be had is reported by its code alone, whereas a failed allocation or
  // constructor is also traced.
  EXPECT_TRUE(tracer_.Texts().empty());
  ExpectAllReturned();
}

TEST_F(ObjectCreationTest, NullLocatorIsAnInvalidArgument) {
  IFoo* foo = nullptr;
  EXPECT_EQ(omu::errInvalidArgument, LocatorGadget::CreateInstance(nullptr, &foo));
  EXPECT_EQ(nullptr, foo);
}

TEST_F(ObjectCreationTest, FailedAllocationIsOutOfMemoryAndTraced) {
  // The allocator lookup still succeeds and only the allocation itself fails. That takes the same
  // path as a `bad_alloc` thrown by a constructor, down to the same trace text.
  allocator_.FailNextAllocations(1);
  IFoo* foo = nullptr;
  EXPECT_EQ(omu::errOutOfMemory, LocatorGadget::CreateInstance(&locator_, &foo));
  EXPECT_EQ(nullptr, foo);
  EXPECT_EQ(0, g_destroyed);
  ASSERT_EQ(1u, tracer_.Messages().size());
  EXPECT_EQ(300, tracer_.Messages()[0].level);
  EXPECT_EQ(kPrefix + "bad_alloc", tracer_.Messages()[0].text);
  ExpectAllReturned();
}

struct ThrowCase {
  const char* name;
  std::function<void()> thrower;
  omu::result_t expected;
  // Needs to occur somewhere in the message. The common prefix is checked separately.
  const char* tracedPart;
};

TEST_F(ObjectCreationTest, ConstructorExceptionsBecomeCodesAndEverythingIsGivenBack) {
  // Each row pairs an exception with the code it turns into. `ResultCodeException` passes its own
  // code on, so `errOutOfSpace` comes back unchanged, while an ordinary standard exception becomes
  // `errConstructionFailed`. The contract violations each have a code of their own.
  const ThrowCase cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, omu::errOutOfMemory, "bad_alloc"},
      {"runtime error", [] { throw omu::RuntimeError("gadget", 12, u"broken"); },
       omu::errConstructionFailed, "RuntimeError - broken. At gadget(12) "},
      {"result code", [] { throw omu::ResultCodeException("gadget", 13, omu::errOutOfSpace); },
       omu::errOutOfSpace, "ResultCodeException - 0x80000062 (Out of space). At gadget(13) "},
      {"standard", [] { throw std::runtime_error("std broke"); }, omu::errConstructionFailed,
       "std broke"},
      {"require", [] { throw omu::contract::RequireViolation("c", 1, u"pre"); },
       omu::errPreconditionViolated, "RequireViolation - pre"},
      {"invariant", [] { throw omu::contract::InvariantViolation("c", 2, u"inv"); },
       omu::errInvariantViolated, "InvariantViolation - inv"},
      {"ensure", [] { throw omu::contract::EnsureViolation("c", 3, u"post"); },
       omu::errPostconditionViolated, "EnsureViolation - post"},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The tracer lives across all rows, and the check below expects the single message of this
    // row.
    tracer_.Clear();
    g_constructorThrows = c.thrower;
    IFoo* foo = nullptr;
    EXPECT_EQ(c.expected, LocatorGadget::CreateInstance(&locator_, &foo));
    EXPECT_EQ(nullptr, foo);
    const std::string text = tracer_.SingleText();
    // Position 0 means that the text starts with the prefix.
    EXPECT_EQ(0u, text.find(kPrefix)) << text;
    EXPECT_NE(std::string::npos, text.find(c.tracedPart)) << text;
    // Both totals grow with each row, so they are compared with each other and not with a fixed
    // number.
    EXPECT_EQ(allocator_.allocs(), allocator_.frees());
    ExpectAllReturned();
  }
  EXPECT_EQ(0, g_destroyed);
}

TEST_F(ObjectCreationTest, UnknownConstructorExceptionPassesOnAfterTheCleanUp) {
  // An `int` is not a `std::exception` and has no code to map to, so it reaches the caller. The
  // block and the references must be given back before it does.
  g_constructorThrows = [] { throw 42; };
  IFoo* foo = nullptr;
  EXPECT_THROW(LocatorGadget::CreateInstance(&locator_, &foo), int);
  EXPECT_EQ(nullptr, foo);
  EXPECT_TRUE(tracer_.Texts().empty());
  ExpectAllReturned();
}

TEST_F(ObjectCreationTest, SimpleFactoryWithoutLocatorTracesNothing) {
  using HeapGadget = omu::Object<Gadget, omu::SimpleObjectFactory>;
  omu::objptr_t<IFoo> foo;
  // With no locator there is no allocator to ask, so the object comes from the heap and the
  // counting allocator stays at zero.
  ASSERT_EQ(omu::sOk, HeapGadget::CreateInstance(nullptr, foo.Ref()));
  EXPECT_EQ(7, foo->Foo());
  EXPECT_EQ(1u, LiveObjects());
  foo.Reset();
  EXPECT_EQ(1, g_destroyed);

  g_constructorThrows = [] { throw std::bad_alloc(); };
  // The pointer was reset above, so it is empty when it is passed as the output again.
  EXPECT_EQ(omu::errOutOfMemory, HeapGadget::CreateInstance(nullptr, foo.Ref()));
  EXPECT_EQ(nullptr, foo.Get());
  EXPECT_EQ(0, allocator_.allocs());
  ExpectAllReturned();
}

TEST_F(ObjectCreationTest, SimpleFactoryTracesOnTheGivenLocatorsTracer) {
  using HeapGadget = omu::Object<Gadget, omu::SimpleObjectFactory>;
  g_constructorThrows = [] { throw std::runtime_error("no"); };
  IFoo* foo = nullptr;
  EXPECT_EQ(omu::errConstructionFailed, HeapGadget::CreateInstance(&locator_, &foo));
  EXPECT_EQ(kPrefix + "no", tracer_.SingleText());
  // The locator serves only for tracing here. The memory still comes from the heap.
  EXPECT_EQ(0, allocator_.allocs());
  ExpectAllReturned();
}

TEST_F(ObjectCreationTest, SelfDestroyObjectIsDeletedAtOnceUnlessItDefers) {
  using Lingering = omu::Object<LingeringGadget, omu::SelfDestroyObjectFactory>;
  LingeringGadget* gadget = nullptr;
  ASSERT_EQ(omu::sOk, Lingering::CreateInstance(nullptr, &gadget));
  EXPECT_EQ(0u, static_cast<IFoo*>(gadget)->Release());
  EXPECT_EQ(1, g_destroyed);

  ASSERT_EQ(omu::sOk, Lingering::CreateInstance(nullptr, &gadget));
  gadget->linger = true;
  // Returns 0 although the object lives on. Reading `shuttingDown` afterwards is valid only
  // because `linger` deferred the deletion.
  EXPECT_EQ(0u, static_cast<IFoo*>(gadget)->Release());
  EXPECT_TRUE(gadget->shuttingDown);
  EXPECT_EQ(1, g_destroyed);
  EXPECT_EQ(1u, LiveObjects());
  gadget->Finish();
  EXPECT_EQ(2, g_destroyed);
  EXPECT_EQ(0u, LiveObjects());
}

TEST_F(ObjectCreationTest, FailedCreationStepIsTracedAndTheObjectReleased) {
  g_stepResult = omu::errInvalidState;
  IFoo* foo = reinterpret_cast<IFoo*>(object_test::Sentinel());
  EXPECT_EQ(omu::errInvalidState, omu::CreateAndInit<SteppedGadget>(&locator_, &foo));
  EXPECT_EQ(nullptr, foo);
  // The constructor had finished before the step failed, so the destructor runs once here, unlike
  // after a constructor exception.
  EXPECT_EQ(1, g_destroyed);
  // The trace carries the returned code in hexadecimal, without a 0x prefix.
  EXPECT_EQ("Failed to construct object; result = 8000006a", tracer_.SingleText());
  EXPECT_EQ(300, tracer_.Messages()[0].level);
  EXPECT_EQ(1, allocator_.frees());
  ExpectAllReturned();
}

TEST_F(ObjectCreationTest, SucceededCreationStepHandsOutTheObject) {
  // `sFalse` is a success code but not `sOk`. The creator accepts it and still returns plain
  // `sOk`.
  g_stepResult = omu::sFalse;
  omu::objptr_t<IFoo> foo;
  ASSERT_EQ(omu::sOk, omu::CreateAndInit<SteppedGadget>(&locator_, foo.Ref()));
  EXPECT_EQ(9, foo->Foo());
  foo.Reset();
  EXPECT_TRUE(tracer_.Texts().empty());
  ExpectAllReturned();
}

TEST_F(ObjectCreationTest, ThrowingCreationStepIsTranslated) {
  IFoo* foo = nullptr;
  // Passes its own step instead of `CompleteConstruction`. An exception from it is translated and
  // traced just like one from the constructor.
  const omu::result_t result = omu::CreateObjectAndInit<SteppedGadget>(
      &locator_, &foo, [](SteppedGadget&) -> omu::result_t { throw std::bad_alloc(); });
  EXPECT_EQ(omu::errOutOfMemory, result);
  EXPECT_EQ(nullptr, foo);
  EXPECT_EQ(kPrefix + "bad_alloc", tracer_.SingleText());
  ExpectAllReturned();
}

class GenericFactoryTest : public ObjectCreationTest {
 protected:
  omu::AutoObject<omu::GenericObjectFactory<Gadget>> factory_;
};

TEST_F(GenericFactoryTest, HandsOutTheRequestedInterface) {
  const omu::uint32 iids[] = {0, OMU_UUID_OF(IFoo), OMU_UUID_OF(IBar)};
  for (omu::uint32 iid : iids) {
    void* out = nullptr;
    ASSERT_EQ(omu::sOk, factory_.CreateInstance(&locator_, iid, &out));
    // `out` holds the address of the interface asked for, and `IBar` lies at another address in
    // the object than `IFoo`. The `void*` must therefore be cast back to exactly that type before
    // it is converted to `IObject*`. Id 0 yields `IFoo`, the first interface in the map.
    omu::IObject* object = iid == OMU_UUID_OF(IBar) ? static_cast<omu::IObject*>(
                                                          static_cast<IBar*>(out))
                                                    : static_cast<IFoo*>(out);
    EXPECT_EQ(1u, LiveObjects());
    // The caller gets exactly one reference: the one from creation does not remain beside the one
    // from the query.
    EXPECT_EQ(0u, object->Release());
  }
  EXPECT_EQ(3, g_destroyed);
  ExpectAllReturned();
}

TEST_F(GenericFactoryTest, UnsupportedInterfaceDestroysTheObjectAgain) {
  void* out = object_test::Sentinel();
  // The object is built first and queried afterwards, so the refusal costs one allocation and one
  // free.
  EXPECT_EQ(omu::errNoInterface, factory_.CreateInstance(&locator_, kUnknownIid, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(1, g_destroyed);
  EXPECT_EQ(1, allocator_.allocs());
  EXPECT_EQ(1, allocator_.frees());
  ExpectAllReturned();
}

TEST_F(GenericFactoryTest, CreationFailureIsReturned) {
  locator_.RefuseAllocator(omu::errNotImplemented);
  void* out = object_test::Sentinel();
  EXPECT_EQ(omu::errNotImplemented, factory_.CreateInstance(&locator_, 0, &out));
  EXPECT_EQ(nullptr, out);
  ExpectAllReturned();
}

TEST_F(GenericFactoryTest, UsesTheCreationStepOfClassesThatHaveOne) {
  omu::AutoObject<omu::GenericObjectFactory<SteppedGadget>> factory;
  // The factory returns the step's own code and does not replace it with a general failure.
  g_stepResult = omu::errUnspecified;
  void* out = object_test::Sentinel();
  EXPECT_EQ(omu::errUnspecified, factory.CreateInstance(&locator_, 0, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ("Failed to construct object; result = 8000004b", tracer_.SingleText());
  ExpectAllReturned();
}

TEST_F(GenericFactoryTest, IsAStaticFactoryObject) {
  EXPECT_EQ(0u, factory_.AddRef());
  EXPECT_EQ(0u, factory_.Release());
  void* out = object_test::Sentinel();
  ASSERT_EQ(omu::sOk, factory_.QueryInterface(0, &out));
  EXPECT_EQ(static_cast<omu::IObjectFactory*>(&factory_), out);
  // This id is answered with the same pointer as id 0.
  ASSERT_EQ(omu::sOk, factory_.QueryInterface(0x80077a33, &out));
  EXPECT_EQ(static_cast<omu::IObjectFactory*>(&factory_), out);
  // The factory answers for itself only. `IFoo` belongs to the objects it makes.
  EXPECT_EQ(omu::errNoInterface, factory_.QueryInterface(OMU_UUID_OF(IFoo), &out));
  EXPECT_EQ(nullptr, out);
}

}  // namespace
