/*
 * Checks automatic and manual reset of events, using waits of 0 or 1 ms to read the state without
 * blocking.
 */
#include <gtest/gtest.h>

#include "win32/event.h"
#include "win32/handle.h"
#include "win32/semaphore.h"

namespace {

TEST(EventTest, AutoResetReleasesOneWaitThenTurnsOff) {
  // Automatic reset, initially on: the first wait succeeds and uses up the signal, so the second
  // times out.
  HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 1), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(EventTest, ManualResetStaysOnUntilReset) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  // The repeated success shows that a wait does not turn this event off.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(EventTest, HandleOfAnotherKindIsRefused) {
  HANDLE s = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  // The handle is valid but a semaphore, so its kind has to be checked too.
  EXPECT_FALSE(SetEvent(s));
  CloseHandle(s);
}

}  // namespace
