/*
 * Tests the lookup that maps a class id to its factory, and the spin lock guard. A table is an
 * array of rows closed by an end marker, and a row's factory is constructed once and then handed
 * out again on later lookups. The factories in the shared table therefore outlive single tests, so
 * each test that checks a construction count has a CountingFactory tag to itself. A further test
 * goes the whole way from a row through its factory to an object created in the locator's memory.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "omu/module/class_table.h"
#include "omu/rtl/objbase.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"

namespace {

using omu::IObjectFactory;
using omu::detail::ClassTableRow;

// A static factory that counts how often it was constructed; the delay widens the
// window in which concurrent first lookups could construct it twice.
template <int Tag>
struct CountingFactory : IObjectFactory {
  // Every Tag instantiates its own class and so has its own counter; lookups of one tag do not
  // disturb the count of another.
  static inline std::atomic<int> constructions{0};
  CountingFactory() {
    ++constructions;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  omu::uint32 AddRef() override { return 0; }
  omu::uint32 Release() override { return 0; }
  omu::result_t QueryInterface(omu::uint32, void**) override { return omu::errNoInterface; }
  omu::result_t CreateInstance(omu::IServiceLocator*, omu::uint32, void**) override {
    return omu::errNotImplemented;
  }
};

// The ids 0x2000 and 0x2001 name the same factory class on purpose, to show that instances belong
// to rows and not to classes. Id 0x3000 is left to the concurrent test, which needs a row that no
// one has looked up yet.
const ClassTableRow kRows[] = {
    OMU_CLASS_ROW_WITH_FACTORY(0x1000, CountingFactory<1>),
    OMU_CLASS_ROW_WITH_FACTORY(0x2000, CountingFactory<2>),
    OMU_CLASS_ROW_WITH_FACTORY(0x2001, CountingFactory<2>),
    OMU_CLASS_ROW_WITH_FACTORY(0x3000, CountingFactory<3>),
    OMU_CLASS_TABLE_END,
};

IObjectFactory* Find(omu::uint32 classId) {
  IObjectFactory* factory = nullptr;
  EXPECT_EQ(omu::sOk, omu::detail::FindClassFactory(kRows, classId, &factory));
  return factory;
}

// A pointer that is not null and must not be dereferenced. Lookups that fail have to overwrite it,
// so a null afterwards proves that the out parameter was written.
IObjectFactory* Garbage() { return reinterpret_cast<IObjectFactory*>(0x1); }

TEST(ClassTable, SameIdGivesTheSameFactoryEveryTime) {
  IObjectFactory* first = Find(0x1000);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, Find(0x1000));
  // Exactly 1 whatever order the tests run in, because a factory made by an earlier lookup of this
  // row is reused.
  EXPECT_EQ(1, CountingFactory<1>::constructions.load());
}

TEST(ClassTable, EveryRowOwnsItsFactoryEvenForTheSameClass) {
  IObjectFactory* a = Find(0x2000);
  IObjectFactory* b = Find(0x2001);
  EXPECT_NE(a, b);
  EXPECT_NE(Find(0x1000), a);
}

TEST(ClassTable, UnknownIdGivesNotImplementedAndNullOut) {
  for (omu::uint32 id : {0u, 0x1001u, 0xffffffffu}) {
    IObjectFactory* factory = Garbage();
    EXPECT_EQ(omu::errNotImplemented, omu::detail::FindClassFactory(kRows, id, &factory)) << id;
    EXPECT_EQ(nullptr, factory) << id;
  }
}

TEST(ClassTable, EmptyTableKnowsNothing) {
  const ClassTableRow empty[] = {OMU_CLASS_TABLE_END};
  IObjectFactory* factory = Garbage();
  EXPECT_EQ(omu::errNotImplemented, omu::detail::FindClassFactory(empty, 0x1000, &factory));
  EXPECT_EQ(nullptr, factory);
}

TEST(ClassTable, NullOutIsRejected) {
  EXPECT_EQ(omu::errInvalidArgument, omu::detail::FindClassFactory(kRows, 0x1000, nullptr));
}

TEST(ClassTable, ConcurrentFirstLookupsShareOneFactory) {
  constexpr int kThreads = 8;
  std::vector<IObjectFactory*> seen(kThreads, nullptr);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread reports in and then waits until all eight have done so. Without this the first
      // thread could finish its lookup before the others start, and nothing would compete.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each thread writes only its own element of a vector that no longer changes size, so the
      // results need no lock; they are read after the joins.
      omu::detail::FindClassFactory(kRows, 0x3000, &seen[i]);
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_NE(nullptr, seen[0]);
  for (IObjectFactory* f : seen) EXPECT_EQ(seen[0], f);
  EXPECT_EQ(1, CountingFactory<3>::constructions.load());
}

struct IWidget : omu::IObject {
  OMU_INTERFACE_ID(0x5e1f0001);
  virtual int Answer() = 0;

 protected:
  // Protected and not virtual, so a widget cannot be deleted through the interface; its lifetime
  // ends with Release.
  ~IWidget() = default;
};

class Widget : public IWidget, public omu::ObjectRootEx<omu::NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IWidget)
  int Answer() override { return 42; }
};

TEST(ClassTable, GenericRowCreatesItsClassThroughTheLocator) {
  const ClassTableRow rows[] = {OMU_CLASS_ROW(0x4000, Widget), OMU_CLASS_TABLE_END};
  IObjectFactory* factory = nullptr;
  ASSERT_EQ(omu::sOk, omu::detail::FindClassFactory(rows, 0x4000, &factory));
  // The factory is static and not counted, so both calls return 0 and the pointer stays valid
  // without a reference.
  EXPECT_EQ(0u, factory->AddRef());
  EXPECT_EQ(0u, factory->Release());

  test_support::CountingAllocator allocator;
  test_support::TestLocator locator(&allocator, nullptr);
  {
    omu::objptr_t<IWidget> widget;
    ASSERT_EQ(omu::sOk, factory->CreateInstance(&locator, OMU_UUID_OF(IWidget), widget.RefVoid()));
    EXPECT_EQ(42, widget->Answer());
  }
  // The inner scope has released the widget by now. Equal counts alone would also hold at 0 and 0,
  // so the next line makes sure that one allocation really came from the locator.
  EXPECT_EQ(allocator.allocs(), allocator.frees());
  EXPECT_EQ(1, allocator.allocs());

  IObjectFactory* again = nullptr;
  ASSERT_EQ(omu::sOk, omu::detail::FindClassFactory(rows, 0x4000, &again));
  EXPECT_EQ(factory, again);
}

TEST(SpinLockGuard, SerialisesItsSections) {
  omu::detail::SpinLockWord word{0};
  // A plain long, not an atomic, so only the guard keeps increments from being lost. The total
  // must be 4 * 20000 = 80000.
  long counter = 0;
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        omu::detail::SpinLockGuard guard(word);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(long{kThreads} * kRounds, counter);
  // The word is back at 0, its unlocked value, after the last guard has gone out of scope.
  EXPECT_EQ(0u, word.load());
}

}  // namespace
