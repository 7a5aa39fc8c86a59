/*
 * Exercises RWLock through its two guards, with threads that queue up in a known order. Snapshot()
 * shows the counters, and a test polls them until a thread is really waiting before it takes the
 * next step, so the order of entry does not hang on sleeps. The threads write their steps to a
 * shared StepLog while inside the lock, and the log is compared after they are joined. The last
 * tests cover a lock without Create() and the counters after it.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/rtl/exception.h"
#include "omu/sync/lock_guards.h"
#include "omu/sync/rwlock.h"
#include "support/expect_thrown.h"
#include "sync_test_threads.h"

namespace {

using omu::sync::ExclusiveLockGuard;
using omu::sync::RWLock;
using omu::sync::SharedLockGuard;
using test_support::Eventually;

using test_support::StepLog;
using ::testing::ElementsAre;

class RWLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lock_.Create(), omu::sOk); }

  // Waits for exactly n waiters and gives false once the polling time has run out, so callers
  // assert on it.
  bool WaitingWriters(int n) {
    return Eventually([&] { return lock_.Snapshot().waiting_writers == n; });
  }
  bool WaitingReaders(int n) {
    return Eventually([&] { return lock_.Snapshot().waiting_readers == n; });
  }

  // Both steps are logged under the exclusive guard, so no other thread's step can fall between
  // them. The name is captured by copy because the parameter may be gone before the thread runs.
  std::thread Writer(const std::string& name) {
    return std::thread([this, name] {
      ExclusiveLockGuard guard(lock_);
      log_.Add(name + " in");
      log_.Add(name + " out");
    });
  }
  std::thread Reader(const std::string& name) {
    return std::thread([this, name] {
      SharedLockGuard guard(lock_);
      log_.Add(name + " in");
    });
  }

  RWLock lock_;
  StepLog log_;
};

TEST_F(RWLockTest, ReadersShareAndWritersExclude) {
  {
    // state counts the readers inside, here 2; a writer makes it -1, and 0 means free.
    SharedLockGuard first(lock_);
    SharedLockGuard second(&lock_);
    EXPECT_EQ(lock_.Snapshot().state, 2);
  }
  {
    ExclusiveLockGuard writer(lock_);
    EXPECT_EQ(lock_.Snapshot().state, -1);
  }
  EXPECT_EQ(lock_.Snapshot().state, 0);
}

TEST_F(RWLockTest, WaitingWriterHoldsBackNewReaders) {
  // Declared outside the block so that they are joined after the guard has left; joining inside
  // would wait forever for threads that the guard holds back.
  std::thread writer;
  std::thread reader;
  {
    SharedLockGuard inside(lock_);
    writer = Writer("writer");
    ASSERT_TRUE(WaitingWriters(1));
    // Starts only once the writer is counted as waiting. Without the writer's precedence this
    // reader would enter beside the one inside.
    reader = Reader("reader");
    ASSERT_TRUE(WaitingReaders(1));
    log_.Add("first reader out");
  }
  writer.join();
  reader.join();
  EXPECT_THAT(log_.Steps(), ElementsAre("first reader out", "writer in", "writer out", "reader in"));
}

TEST_F(RWLockTest, LeavingWriterLetsAWaitingWriterGoFirst) {
  std::thread reader;
  std::thread writer;
  {
    ExclusiveLockGuard inside(lock_);
    // The reader queues first, yet the log must show the writer first: arrival order does not
    // decide.
    reader = Reader("reader");
    ASSERT_TRUE(WaitingReaders(1));
    writer = Writer("writer");
    ASSERT_TRUE(WaitingWriters(1));
  }
  writer.join();
  reader.join();
  EXPECT_THAT(log_.Steps(), ElementsAre("writer in", "writer out", "reader in"));
}

TEST_F(RWLockTest, WaitingReadersEnterAllTogether) {
  constexpr int kReaders = 3;
  std::atomic<int> inside{0};
  std::atomic<int> saw_all{0};
  std::vector<std::thread> readers;
  {
    ExclusiveLockGuard writer(lock_);
    for (int i = 0; i < kReaders; ++i) {
      readers.emplace_back([&] {
        SharedLockGuard guard(lock_);
        ++inside;
        // Each stays inside until all are: only possible if they were let in at once.
        if (Eventually([&] { return inside.load() == kReaders; })) ++saw_all;
      });
    }
    // All three must be queued before the writer leaves, or a late one would just walk into a lock
    // open to readers and prove nothing.
    ASSERT_TRUE(WaitingReaders(kReaders));
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(saw_all.load(), kReaders);
  EXPECT_EQ(lock_.Snapshot().state, 0);
}

TEST(RWLockFailureTest, FailedWaitThrowsTheLockCheckException) {
  RWLock lock;  // Create() never called: a wait has no semaphore to wait on
  // Succeeds without a semaphore because the lock is free and nothing has to wait. The reader
  // below finds it taken, has to wait, and fails.
  ExclusiveLockGuard holder(lock);
  test_support::ExpectThrown<omu::InvalidResultException>([&] { SharedLockGuard reader(lock); }, [&](const auto& e) {
    EXPECT_EQ(e.GetCode(), omu::errInvalidHandle);
    EXPECT_STREQ(e.GetFile(), "lock_traits");
    // File, line and text are compared as literals, so a change to any of them at the throwing
    // check shows up here.
    EXPECT_EQ(e.GetLine(), 58);
    EXPECT_EQ(std::u16string(e.GetMessage().c_str()),
              u"'sync.Lock()' is not equal to 'omu::sOk' ");
  });
}

TEST(RWLockFailureTest, CreateZeroesTheCounters) {
  RWLock lock;
  ASSERT_EQ(lock.Create(), omu::sOk);
  RWLock::Counters c = lock.Snapshot();
  EXPECT_EQ(c.state, 0);
  EXPECT_EQ(c.waiting_readers, 0);
  EXPECT_EQ(c.waiting_writers, 0);
}

}  // namespace
