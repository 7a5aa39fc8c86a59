// Reference counting and QueryInterface of Object<>, SimpleObjectBase and AutoObject.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "object_test_interfaces.h"
#include "omu/rtl/objbase.h"

namespace {

using object_test::IBar;
using object_test::IFoo;
using object_test::kUnknownIid;
using object_test::Sentinel;

// Drives one pair of interfaces through three kinds of object: `Object<>` made by a factory,
// `SimpleObjectBase` made with plain `new`, and `AutoObject` on the stack. The first two start
// with one reference and delete themselves on the last `Release`; the third ignores counting and
// ends with its scope. A destructor counter and the change in the module object count show when an
// object really dies. The tests also pin down how the kinds differ when a query fails.
int g_destroyed = 0;

class Widget : public IFoo, public IBar, public omu::ObjectRootEx<omu::NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IFoo, IBar)
  ~Widget() override { ++g_destroyed; }
  int Foo() override { return 1; }
  int Bar() override { return 2; }
};

class SimpleWidget : public omu::SimpleObjectBase<omu::NoServiceStrategy, IFoo, IBar> {
 public:
  ~SimpleWidget() override { ++g_destroyed; }
  int Foo() override { return 3; }
  int Bar() override { return 4; }
};

class ObjectModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_destroyed = 0;
    // Other objects may already be counted in the module, so only the change from here on matters.
    countBefore_ = omu::detail::GetModuleObjectCount();
  }
  omu::uint32 LiveObjects() const { return omu::detail::GetModuleObjectCount() - countBefore_; }

  omu::uint32 countBefore_ = 0;
};

using WidgetObject = omu::Object<Widget, omu::SimpleObjectFactory>;

TEST_F(ObjectModelTest, ObjectStartsAtOneAndCountsInTheModule) {
  Widget* widget = nullptr;
  ASSERT_EQ(omu::sOk, WidgetObject::CreateInstance(nullptr, &widget));
  ASSERT_NE(nullptr, widget);
  EXPECT_EQ(1u, LiveObjects());
  EXPECT_EQ(2u, static_cast<IFoo*>(widget)->AddRef());
  // Added through `IFoo` and released through `IBar`: both act on one count, which goes from 1 to
  // 2 and back.
  EXPECT_EQ(1u, static_cast<IBar*>(widget)->Release());
  EXPECT_EQ(0, g_destroyed);
  EXPECT_EQ(0u, static_cast<IFoo*>(widget)->Release());
  EXPECT_EQ(1, g_destroyed);
  EXPECT_EQ(0u, LiveObjects());
}

TEST_F(ObjectModelTest, ObjectAnswersIdZeroWithItsPrimaryInterface) {
  omu::objptr_t<IBar> bar;
  ASSERT_EQ(omu::sOk, WidgetObject::CreateInstance(nullptr, bar.Ref()));
  void* out = Sentinel();
  // Asked through `IBar`, yet id 0 yields `IFoo` because that comes first in the interface map.
  // The cast below relies on this.
  ASSERT_EQ(omu::sOk, bar->QueryInterface(0, &out));
  IFoo* foo = static_cast<IFoo*>(out);
  EXPECT_EQ(1, foo->Foo());
  EXPECT_EQ(3u, foo->AddRef());  // creation, query, this AddRef
  // These two undo the query and the explicit `AddRef`. The creation reference stays with `bar`,
  // which releases it at the end.
  foo->Release();
  foo->Release();
}

TEST_F(ObjectModelTest, ObjectAnswersEveryListedInterface) {
  omu::objptr_t<IFoo> foo;
  ASSERT_EQ(omu::sOk, WidgetObject::CreateInstance(nullptr, foo.Ref()));
  omu::objptr_t<IBar> bar;
  ASSERT_EQ(omu::sOk, foo->QueryInterface(OMU_UUID_OF(IBar), bar.RefVoid()));
  EXPECT_EQ(2, bar->Bar());
  omu::objptr_t<IFoo> again;
  ASSERT_EQ(omu::sOk, bar->QueryInterface(OMU_UUID_OF(IFoo), again.RefVoid()));
  // Going to `IBar` and back has to end at the same address.
  EXPECT_EQ(foo.Get(), again.Get());
}

TEST_F(ObjectModelTest, ObjectClearsTheOutPointerForAnUnknownId) {
  omu::objptr_t<IFoo> foo;
  ASSERT_EQ(omu::sOk, WidgetObject::CreateInstance(nullptr, foo.Ref()));
  void* out = Sentinel();
  EXPECT_EQ(omu::errNoInterface, foo->QueryInterface(kUnknownIid, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(omu::errInvalidArgument, foo->QueryInterface(0, nullptr));
  // Would be higher than 2 if a failed query had kept a reference.
  EXPECT_EQ(2u, foo->AddRef());  // failed queries took no reference
  foo->Release();
}

TEST_F(ObjectModelTest, ConcurrentAddRefAndReleaseKeepTheCount) {
  Widget* widget = nullptr;
  ASSERT_EQ(omu::sOk, WidgetObject::CreateInstance(nullptr, &widget));
  IFoo* foo = widget;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The creation reference is held throughout, so with four threads the count moves between 1
    // and 5 and can't reach 0 early. A lost update would make the final `Release` return something
    // other than 0.
    threads.emplace_back([foo] {
      for (int i = 0; i < 10000; ++i) {
        foo->AddRef();
        foo->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, g_destroyed);
  EXPECT_EQ(0u, foo->Release());
  EXPECT_EQ(1, g_destroyed);
}

TEST_F(ObjectModelTest, SimpleObjectBaseCountsAndDeletesItself) {
  SimpleWidget* widget = new SimpleWidget;
  EXPECT_EQ(1u, LiveObjects());
  EXPECT_EQ(2u, widget->AddRef());
  EXPECT_EQ(1u, widget->Release());
  EXPECT_EQ(0, g_destroyed);
  EXPECT_EQ(0u, widget->Release());
  EXPECT_EQ(1, g_destroyed);
  EXPECT_EQ(0u, LiveObjects());
}

TEST_F(ObjectModelTest, SimpleObjectBaseLeavesTheOutPointerForAnUnknownId) {
  omu::objptr_t<IFoo> foo;
  // `Attach` takes over the reference that the new object starts with. Adding another would leak
  // it.
  foo.Attach(new SimpleWidget);
  void* out = Sentinel();
  EXPECT_EQ(omu::errNoInterface, foo->QueryInterface(kUnknownIid, &out));
  // Differs from `Object<>`, which writes null here. A caller has to check the result code and not
  // the pointer.
  EXPECT_EQ(Sentinel(), out);

  ASSERT_EQ(omu::sOk, foo->QueryInterface(0, &out));
  EXPECT_EQ(static_cast<IFoo*>(foo.Get()), out);
  static_cast<IFoo*>(out)->Release();

  omu::objptr_t<IBar> bar;
  ASSERT_EQ(omu::sOk, foo->QueryInterface(OMU_UUID_OF(IBar), bar.RefVoid()));
  EXPECT_EQ(4, bar->Bar());
}

TEST_F(ObjectModelTest, AutoObjectNeitherCountsNorDies) {
  {
    omu::AutoObject<Widget> widget;
    EXPECT_EQ(0u, LiveObjects());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(0u, widget.AddRef());
      EXPECT_EQ(0u, widget.Release());
      // One `Release` more than there were `AddRef` calls, which would destroy a counted object.
      EXPECT_EQ(0u, widget.Release());
    }
    EXPECT_EQ(0, g_destroyed);
    EXPECT_EQ(1, widget.Foo());

    void* out = Sentinel();
    EXPECT_EQ(omu::sOk, widget.QueryInterface(0, &out));
    EXPECT_EQ(static_cast<IFoo*>(&widget), out);
    EXPECT_EQ(omu::errNoInterface, widget.QueryInterface(kUnknownIid, &out));
    EXPECT_EQ(nullptr, out);
    // The smart pointer releases on `Reset`, and the stack object has to survive that. Only the
    // end of the scope destroys it.
    omu::objptr_t<IBar> bar(&widget);
    bar.Reset();
    EXPECT_EQ(0, g_destroyed);
  }
  EXPECT_EQ(1, g_destroyed);
}

}  // namespace
