/*
 * Tests auto-reset and manual-reset events, first from one thread and then with others waiting on
 * them. A wait with a limit of 0 serves as a probe of the state; on an auto-reset event a
 * successful probe also turns it off. Waiters must be gone before the event's handle is closed, so
 * the tests that use it keep it in an inner block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "win32/event.h"
#include "win32/handle.h"
#include "win32/semaphore.h"

namespace {

using test_support::Eventually;

constexpr DWORD kBound = 20000;  // ms; only reached when something is broken
constexpr std::chrono::milliseconds kHang{kBound};

// Threads that each wait once on an event without a time limit; those still
// waiting at the end (after a failure) are released then.
class Waiters {
 public:
  // Returns without knowing whether the threads are waiting yet. A set that comes first is not
  // lost, because the event stays on until a wait finds it.
  Waiters(HANDLE event, int count) : event_(event), count_(count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        if (WaitForSingleObject(event_, INFINITE) == WAIT_OBJECT_0) ++released_;
      });
    }
  }
  // Sets the event over and over, since one set of an auto-reset event lets only one thread go,
  // and the joins need every wait to have ended. The set comes before the check, so it happens
  // even when all were released already.
  ~Waiters() {
    Eventually([this] {
      SetEvent(event_);
      return released_.load() == count_;
    });
    for (auto& thread : threads_) thread.join();
  }
  int released() const { return released_.load(); }

 private:
  const HANDLE event_;
  const int count_;
  std::atomic<int> released_{0};
  std::vector<std::thread> threads_;
};

TEST(EventTest, AutoResetReleasesOneWaitThenTurnsOff) {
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
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(EventTest, EachSetOfAnAutoResetEventReleasesOneWaiter) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  {
    Waiters waiters(e, 4);
    for (int released = 1; released <= 4; ++released) {
      // The next set may come only after the last one was used up: setting an event that is
      // already on adds nothing, and a waiter would be left over.
      ASSERT_TRUE(SetEvent(e));
      ASSERT_TRUE(Eventually([&] { return waiters.released() >= released; }, kHang));
      // The wait above accepts more than the wanted number; this catches a set that released two.
      EXPECT_EQ(waiters.released(), released);
      EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "the released waiter turned it off";
    }
  }
  CloseHandle(e);
}

TEST(EventTest, SetOfAManualResetEventReleasesEveryWaiter) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  {
    Waiters waiters(e, 4);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_TRUE(Eventually([&] { return waiters.released() == 4; }, kHang));
  }
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  CloseHandle(e);
}

TEST(EventTest, TimedWaitEndsSignalledOrTimedOut) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 20), WAIT_TIMEOUT);
  DWORD waited = WAIT_FAILED;
  std::thread waiter([&] { waited = WaitForSingleObject(e, kBound); });
  // Works whether or not the thread has reached its wait yet.
  ASSERT_TRUE(SetEvent(e));
  waiter.join();
  EXPECT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(EventTest, TwoThreadsHandingTurnsBackAndForthNeverStall) {
  HANDLE turns[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                     CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  ASSERT_NE(turns[0], nullptr);
  ASSERT_NE(turns[1], nullptr);
  constexpr int kTurns = 20000;
  // Not atomic: only the hand-over through the events orders the writes of the two threads.
  long shared = 0;  // written by whoever holds the turn
  std::atomic<bool> stalled{false};
  auto play = [&](int self) {
    for (int i = 0; i < kTurns && !stalled.load(); ++i) {
      if (WaitForSingleObject(turns[self], kBound) != WAIT_OBJECT_0) {
        stalled = true;
        // Wakes the other player, so that it sees the stall at its next round and does not sit out
        // its own time limit.
        SetEvent(turns[1 - self]);
        return;
      }
      ++shared;
      SetEvent(turns[1 - self]);
    }
  };
  std::thread other(play, 1);
  // Gives out the only turn there is; from here on each player passes it to the other.
  SetEvent(turns[0]);
  play(0);
  other.join();
  EXPECT_FALSE(stalled.load());
  EXPECT_EQ(shared, 2L * kTurns);
  CloseHandle(turns[0]);
  CloseHandle(turns[1]);
}

TEST(EventTest, WaiterMayCloseTheEventAsSoonAsItIsReleased) {
  for (int round = 0; round < 500; ++round) {
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(e, nullptr);
    DWORD waited = WAIT_FAILED;
    std::thread waiter([&] {
      waited = WaitForSingleObject(e, kBound);
      // The setting thread may still be inside SetEvent at this moment, so the event has to last
      // until that call is done too. The rounds repeat this to hit different timings.
      CloseHandle(e);
    });
    EXPECT_TRUE(SetEvent(e));
    waiter.join();
    ASSERT_EQ(waited, WAIT_OBJECT_0);
  }
}

TEST(EventTest, HandleOfAnotherKindIsRefused) {
  HANDLE s = CreateSemaphoreW(nullptr, 0, 1, nullptr);
  EXPECT_FALSE(SetEvent(s));
  CloseHandle(s);
}

}  // namespace
