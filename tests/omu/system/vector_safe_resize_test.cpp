/*
 * Checks a resize that reports a failed allocation as a result code instead of an exception. After
 * the failure the vector must keep its size and bytes and still accept a further resize.
 */
#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/types/safe_resize.h"
#include "omu/types/vector.h"
#include "support/counting_allocator.h"

namespace {

TEST(SafeResizeTest, ResizesAndReportsFailureAsAResultCode) {
  test_support::CountingAllocator allocator;
  omu::types::vector_t<unsigned char> bytes{{1, 2}, omu::Allocator<unsigned char>(&allocator)};
  EXPECT_EQ(omu::detail::SafeResize(bytes, 5), omu::sOk);
  EXPECT_EQ(bytes.size(), 5u);
  allocator.FailNextAllocations(1);
  EXPECT_EQ(omu::detail::SafeResize(bytes, 100), omu::errOutOfMemory);
  EXPECT_EQ(bytes.size(), 5u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(omu::detail::SafeResize(bytes, 1), omu::sOk);
  EXPECT_EQ(bytes.size(), 1u);
}

}  // namespace
