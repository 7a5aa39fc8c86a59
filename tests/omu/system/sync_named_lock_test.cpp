/*
 * Drives the factory's named reader-writer lock from outside and compares what it does with the
 * state of the Win32 mutex of the same name. Each test makes its lock through factory_, which the
 * fixture supplies, and acquires or releases it on the test's own thread. A second thread, or a
 * forked child process, opens the mutex by name to see or disturb its ownership. Names carry the
 * process id, so test runs going on side by side do not meet on one mutex.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "omu/result_codes.h"
#include "omu/rtl/objbase.h"
#include "omu/rtl/result.h"
#include "omu/sync/sync_factory_service.h"
#include "omu/system/locator_factory_fixture.h"
#include "support/counting_allocator.h"
#include "support/patience.h"
#include "win32/error_codes.h"
#include "win32/handle.h"
#include "win32/mutex.h"

namespace {

using omu::IRWLock;
using omu::ISyncFactory;
using omu::objptr_t;

constexpr DWORD kBound = test_support::kPatienceMs;

// Each char is widened by itself, which is right only for ASCII tags. The tag keeps the tests of
// one process apart, the process id the processes.
std::u16string UniqueName(const char* tag) {
  std::string narrow = std::string("zul-lock-test.") + tag + "." + std::to_string(getpid());
  return std::u16string(narrow.begin(), narrow.end());
}

// Whether another thread, opening the mutex by name, finds it held.
bool HeldElsewhere(const std::u16string& name) {
  // A Win32 mutex lets its owning thread take it again, so a probe from the caller's thread would
  // succeed even while the lock is held; hence the thread. The zero wait returns at once, and only
  // a timeout counts as held: a failed wait gives false.
  DWORD result = WAIT_FAILED;
  std::thread([&] {
    HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
    result = WaitForSingleObject(m, 0);
    if (result == WAIT_OBJECT_0) ReleaseMutex(m);
    CloseHandle(m);
  }).join();
  return result == WAIT_TIMEOUT;
}

class NamedLockTest : public test_support::LocatorFactoryTest<omu::services::SyncFactory, ISyncFactory> {};

using AcquireSlot = omu::result_t (IRWLock::*)();

TEST_F(NamedLockTest, BothAcquireSlotsLockTheNamedMutexExclusively) {
  std::u16string name = UniqueName("acquire");
  // Both slots must shut others out, because a mutex knows no shared ownership. LockShared here is
  // as exclusive as LockExclusive.
  for (AcquireSlot acquire : {&IRWLock::LockShared, &IRWLock::LockExclusive}) {
    objptr_t<IRWLock> lock;
    ASSERT_EQ(factory_->CreateNamedRWLock(name.c_str(), lock.Ref()), omu::sOk);
    EXPECT_EQ(((*lock).*acquire)(), omu::sOk);
    EXPECT_TRUE(HeldElsewhere(name));
    EXPECT_EQ(lock->Unlock(), omu::sOk);
    EXPECT_FALSE(HeldElsewhere(name));
  }
}

TEST_F(NamedLockTest, TrySlotsAreNotImplemented) {
  objptr_t<IRWLock> lock;
  // A null name is accepted and still gives a usable lock object.
  ASSERT_EQ(factory_->CreateNamedRWLock(nullptr, lock.Ref()), omu::sOk);
  EXPECT_EQ(lock->TryLockShared(), omu::errNotImplemented);
  EXPECT_EQ(lock->TryLockExclusive(), omu::errNotImplemented);
}

TEST_F(NamedLockTest, UnlockWithoutHoldingGivesTheMappedWin32Error) {
  objptr_t<IRWLock> lock;
  ASSERT_EQ(factory_->CreateNamedRWLock(UniqueName("unheld").c_str(), lock.Ref()), omu::sOk);
  EXPECT_EQ(lock->Unlock(), omu::ResultFromWin32Error(ERROR_NOT_OWNER));
}

TEST_F(NamedLockTest, FailedMutexGivesTheMappedErrorAndNoLock) {
  // 300 characters exceed the MAX_PATH limit of 260 that Win32 sets for mutex names.
  std::u16string overlong(300, u'x');
  // Starts as a non-null junk pointer, so the null check below proves that the failing call
  // cleared it.
  IRWLock* lock = reinterpret_cast<IRWLock*>(&overlong);
  EXPECT_EQ(factory_->CreateNamedRWLock(overlong.c_str(), &lock),
            omu::ResultFromWin32Error(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(lock, nullptr);
  EXPECT_EQ(factory_->CreateNamedRWLock(u"x", nullptr), omu::errInvalidArgument);
}

TEST_F(NamedLockTest, LockAnswersOnlyItsInterface) {
  objptr_t<IRWLock> lock;
  ASSERT_EQ(factory_->CreateNamedRWLock(nullptr, lock.Ref()), omu::sOk);
  void* out = nullptr;
  EXPECT_EQ(lock->QueryInterface(OMU_UUID_OF(IRWLock), &out), omu::sOk);
  // Gives back the reference that the successful query added; the smart pointer keeps its own.
  lock->Release();
  EXPECT_EQ(lock->QueryInterface(OMU_UUID_OF(ISyncFactory), &out), omu::errNoInterface);
  EXPECT_EQ(OMU_UUID_OF(IRWLock), 0xd8f8f033u);
  EXPECT_EQ(OMU_UUID_OF(ISyncFactory), 0x4ecb4ca0u);
  EXPECT_EQ(omu::services::SyncFactory::kClassId, 0xcfc85774u);
}

TEST_F(NamedLockTest, MutexAbandonedByAnotherProcessIsReportedByBothAcquireSlots) {
  int round = 0;
  for (AcquireSlot acquire : {&IRWLock::LockShared, &IRWLock::LockExclusive}) {
    std::u16string name = UniqueName(("abandon" + std::to_string(round++)).c_str());
    objptr_t<IRWLock> lock;
    ASSERT_EQ(factory_->CreateNamedRWLock(name.c_str(), lock.Ref()), omu::sOk);
    // The lock was made before the fork, so the parent keeps the mutex in existence after the
    // child has ended.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
      // Leaves without ReleaseMutex, which is what abandons the mutex, and _exit skips the child's
      // copies of the test's destructors. Status 0 means that the child really owned it.
      _exit(m && WaitForSingleObject(m, kBound) == WAIT_OBJECT_0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(((*lock).*acquire)(), omu::errWaitAbandoned);
    // The abandoned mutex now belongs to the caller, who leaves it as usual.
    EXPECT_EQ(lock->Unlock(), omu::sOk);
    EXPECT_FALSE(HeldElsewhere(name));
  }
}

}  // namespace
