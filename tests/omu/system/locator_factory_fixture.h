// LocatorFactoryTest<Service, I>: a fixture that makes one Service as
// Object<Service, LocatorObjectFactory> on a locator offering only a counting
// allocator, holds it as factory_, and at the end checks that every block the
// service took went back and no foreign block was freed.
#pragma once

#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/rtl/objbase.h"
#include "support/counting_allocator.h"
#include "support/test_locator.h"

namespace test_support {

template <class Service, class I>
class LocatorFactoryTest : public ::testing::Test {
 protected:
  using Factory = omu::Object<Service, omu::LocatorObjectFactory>;

  void SetUp() override { ASSERT_EQ(Factory::CreateInstance(&locator_, factory_.Ref()), omu::sOk); }
  void TearDown() override {
    factory_.Reset();
    EXPECT_EQ(memory_.live(), 0);
    EXPECT_EQ(memory_.bad_frees(), 0);
  }

  CountingAllocator memory_;
  TestLocator locator_{&memory_, nullptr};
  omu::objptr_t<I> factory_;
};

}  // namespace test_support
