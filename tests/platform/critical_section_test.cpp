/*
 * Checks that a critical section lets its owner enter again and keeps other threads out. The
 * helper tries from a second thread, because a try by the owner would succeed.
 */
#include <thread>

#include <gtest/gtest.h>

#include "win32/critical_section.h"

namespace {

bool TryEnterFromAnotherThread(CRITICAL_SECTION* cs) {
  bool entered = false;
  std::thread([&] {
    entered = TryEnterCriticalSection(cs) != FALSE;
    // Has to be left on the thread that entered it.
    if (entered) LeaveCriticalSection(cs);
  }).join();
  return entered;
}

TEST(CriticalSectionTest, OwnerReentersAndOthersWaitUntilEveryEnterIsLeft) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // A successful try counts as a third enter, so after two leaves the section is still closed to
  // others.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  EXPECT_FALSE(TryEnterFromAnotherThread(&cs));
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(TryEnterFromAnotherThread(&cs));
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(TryEnterFromAnotherThread(&cs));
  DeleteCriticalSection(&cs);
}

TEST(CriticalSectionTest, SpinCountFormInitialisesAUsableSection) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

}  // namespace
