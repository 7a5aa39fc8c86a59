/*
 * Checks the semaphore calls through their return values, the last error and the counts they
 * report. Waits with a timeout of 0 or 1 ms probe the count without blocking for long, and one
 * test needs a second thread to show that a release wakes an unbounded wait.
 */
#include <thread>

#include <gtest/gtest.h>

#include "support/patience.h"
#include "win32/error_codes.h"
#include "win32/handle.h"
#include "win32/last_error.h"
#include "win32/semaphore.h"

namespace {

constexpr DWORD kBound = test_support::kPatienceMs;

struct BadCreate {
  LONG initial;
  LONG maximum;
};

TEST(SemaphoreTest, InvalidCountsAreRefused) {
  // In order: a maximum of zero, a negative initial count, an initial count above the maximum, a
  // negative maximum.
  for (BadCreate c : {BadCreate{0, 0}, BadCreate{-1, 5}, BadCreate{6, 5}, BadCreate{0, -1}}) {
    // Cleared on each pass so that an error left by the pass before can't satisfy the check.
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr), nullptr)
        << c.initial << "/" << c.maximum;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(SemaphoreTest, ReleaseByNLetsExactlyNWaitsThrough) {
  HANDLE s = CreateSemaphoreW(nullptr, 0, 0x7fffffff, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  // Starts at -1 so that the 0 expected below must have been written by the call.
  LONG previous = -1;
  ASSERT_TRUE(ReleaseSemaphore(s, 3, &previous));
  EXPECT_EQ(previous, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 1), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(s));
}

TEST(SemaphoreTest, CountNeverPassesTheMaximum) {
  HANDLE s = CreateSemaphoreW(nullptr, 0x7ffffffe, 0x7fffffff, nullptr);
  ASSERT_NE(s, nullptr);
  SetLastError(0);
  // 0x7ffffffe + 2 is 0x80000000, past what a signed 32-bit sum can hold, so the limit has to be
  // checked without overflowing.
  EXPECT_FALSE(ReleaseSemaphore(s, 2, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  LONG previous = 0;
  // The previous count is still 0x7ffffffe: the refused release added nothing, not even the one
  // that would have fitted.
  EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 0x7ffffffe);
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseHandle(s));
}

TEST(SemaphoreTest, InfiniteWaitEndsWhenAnotherThreadReleases) {
  HANDLE s = CreateSemaphoreW(nullptr, 0, 10, nullptr);
  HANDLE started = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  DWORD waited = WAIT_FAILED;
  std::thread waiter([&] {
    // Tells the test that the thread is running, not that it already blocks on s. Either order
    // passes, since a release made first stays in the count.
    ReleaseSemaphore(started, 1, nullptr);
    waited = WaitForSingleObject(s, INFINITE);
  });
  ASSERT_EQ(WaitForSingleObject(started, kBound), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseSemaphore(s, 1, nullptr));
  // The join must come before waited is read, as the thread writes it without a lock.
  waiter.join();
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  CloseHandle(started);
  CloseHandle(s);
}

TEST(WaitTest, InvalidHandlesFail) {
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_FALSE(ReleaseSemaphore(h, 1, nullptr));
  }
}

}  // namespace
