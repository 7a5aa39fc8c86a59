/*
 * Tests the factory that makes private-heap allocators, reached through a service locator. The
 * fixture supplies the factory and the memory it is charged to; the tests ask it for allocators
 * and tell their kinds apart by dynamic_cast, since the interface does not reveal them. Creating
 * the factory under memory failure needs its own locator, so that test stands outside the fixture.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "omu/alloc/allocator_factory_service.h"
#include "omu/alloc/heap_allocator.h"
#include "omu/result_codes.h"
#include "omu/rtl/objbase.h"
#include "omu/system/locator_factory_fixture.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"

namespace {

using omu::IAllocator;
using omu::IAllocatorFactory;
using omu::objptr_t;
using Factory = omu::Object<omu::services::AllocatorFactory, omu::LocatorObjectFactory>;

class AllocatorFactoryTest
    : public test_support::LocatorFactoryTest<omu::services::AllocatorFactory, IAllocatorFactory> {};

struct FlagsCase {
  omu::uint8 flags;
  bool zeroing;
};

// The other bits are ignored: 2 is binary 10 and gives a plain allocator, while 3 is binary 11 and
// gives a zeroing one.
TEST_F(AllocatorFactoryTest, FlagBitZeroAloneChoosesTheZeroingAllocator) {
  for (FlagsCase c : {FlagsCase{0, false}, FlagsCase{1, true}, FlagsCase{2, false},
                      FlagsCase{3, true}}) {
    objptr_t<IAllocator> allocator;
    ASSERT_EQ(factory_->CreateAllocator(c.flags, allocator.Ref()), omu::sOk);
    ASSERT_TRUE(allocator);
    bool zeroing = dynamic_cast<omu::services::AllocatorZeroMemory*>(allocator.Get()) != nullptr;
    EXPECT_EQ(zeroing, c.zeroing) << "flags " << int(c.flags);
    // Holds for both kinds because the zeroing allocator is also an Allocator. This cast therefore
    // cannot tell them apart; only the one to AllocatorZeroMemory can.
    EXPECT_NE(dynamic_cast<omu::services::Allocator*>(allocator.Get()), nullptr);
    if (c.zeroing) {
      auto* p = static_cast<unsigned char*>(allocator->Alloc(64));
      ASSERT_NE(p, nullptr);
      for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
      allocator->Free(p);
    }
  }
}

TEST_F(AllocatorFactoryTest, PlainFormMakesAPlainAllocatorWithAHeapOfItsOwn) {
  objptr_t<IAllocator> first;
  objptr_t<IAllocator> second;
  ASSERT_EQ(factory_->CreateAllocator(first.Ref()), omu::sOk);
  ASSERT_EQ(factory_->CreateAllocator(second.Ref()), omu::sOk);
  EXPECT_EQ(dynamic_cast<omu::services::AllocatorZeroMemory*>(first.Get()), nullptr);
  EXPECT_NE(first, second);
  void* p = first->Alloc(32);
  ASSERT_NE(p, nullptr);
  second->Free(p);  // not second's block: refused, p stays valid
  first->Free(p);
  // Allocators live on the ordinary heap, not on the locator's allocator.
  EXPECT_EQ(memory_.live(), 1);
}

TEST_F(AllocatorFactoryTest, NullOutIsRefused) {
  EXPECT_EQ(factory_->CreateAllocator(nullptr), omu::errInvalidArgument);
  EXPECT_EQ(factory_->CreateAllocator(1, nullptr), omu::errInvalidArgument);
}

TEST_F(AllocatorFactoryTest, FactoryAnswersItsInterfaceAndClassId) {
  void* out = nullptr;
  EXPECT_EQ(factory_->QueryInterface(0, &out), omu::sOk);
  EXPECT_EQ(out, factory_.Get());
  factory_->Release();
  EXPECT_EQ(factory_->QueryInterface(OMU_UUID_OF(IAllocator), &out), omu::errNoInterface);
  // Both ids are compared with literal numbers, so changing either one by accident fails here.
  EXPECT_EQ(OMU_UUID_OF(IAllocatorFactory), 0x8b877874u);
  EXPECT_EQ(omu::services::AllocatorFactory::kClassId, 0x50346620u);
}

TEST(AllocatorFactoryCreationTest, LocatorAllocatorFailureIsOutOfMemory) {
  test_support::CountingAllocator memory;
  test_support::TestLocator locator(&memory, nullptr);
  // Armed once the locator exists, so that the factory's own allocation is the one to fail. The
  // live count of 0 below shows that nothing is left behind.
  memory.FailNextAllocations(1);
  objptr_t<IAllocatorFactory> factory;
  EXPECT_EQ(Factory::CreateInstance(&locator, factory.Ref()), omu::errOutOfMemory);
  EXPECT_FALSE(factory);
  EXPECT_EQ(memory.live(), 0);
}

}  // namespace
