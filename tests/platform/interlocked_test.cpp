/*
 * Checks what the interlocked calls return and that increments from several threads all count.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win32/interlocked.h"

namespace {

TEST(InterlockedTest, ResultsFollowWin32) {
  // Increment and decrement return the new value, the exchanging calls the old one: 9 + 3 stores
  // 12 but returns 9.
  LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, LONG(9)), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, LONG(3)), 9);
  EXPECT_EQ(InterlockedCompareExchange(&value, LONG(1), LONG(0)), 12);  // no match: unchanged
  EXPECT_EQ(value, 12);
  EXPECT_EQ(InterlockedCompareExchange(&value, LONG(1), LONG(12)), 12);
  EXPECT_EQ(value, 1);

  // The largest 32-bit value wraps to 0.
  ULONG count = 0xFFFFFFFFu;
  EXPECT_EQ(InterlockedIncrement(&count), 0u);
  // Starts above 32 bits, so a truncated result would show.
  LONGLONG wide = 0x100000000LL;
  EXPECT_EQ(InterlockedIncrement64(&wide), 0x100000001LL);

  int a = 0;
  int b = 0;
  void* slot = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&slot, &b, &a), &a);
  EXPECT_EQ(InterlockedExchangePointer(&slot, nullptr), &b);
  EXPECT_EQ(slot, nullptr);
}

TEST(InterlockedTest, ConcurrentIncrementsAreNotLost) {
  volatile LONG counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads times 10000; separate reads and writes could lose some.
  EXPECT_EQ(counter, 40000);
}

}  // namespace
