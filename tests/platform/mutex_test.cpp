/*
 * Checks who owns a Win32-style mutex, how ownership is given back and how a name is shared. The
 * ownership tests run twice, on an unnamed and on a named mutex, because both kinds must answer
 * alike; the rest cover what a name adds. Ownership belongs to a thread, so whether a mutex is
 * free is probed from a second, short-lived thread. Abandonment is produced by letting an owner, a
 * thread or a forked child, end without a release.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/patience.h"
#include "win32/error_codes.h"
#include "win32/handle.h"
#include "win32/last_error.h"
#include "win32/mutex.h"
#include "win32/thread.h"

namespace {

constexpr DWORD kBound = test_support::kPatienceMs;

// A name no other test run uses at the same time.
std::u16string UniqueName(const char* tag) {
  // Tag "same" in process 123 gives "zul-test\same.123". Two calls with one tag in one process
  // give the same name, so tests whose mutexes must differ need different tags.
  std::string narrow = std::string("zul-test\\") + tag + "." + std::to_string(getpid());
  return std::u16string(narrow.begin(), narrow.end());
}

// A wait by the calling thread would succeed again on a mutex it already owns, so contention shows
// only from another thread. The join orders the write of result before its return.
DWORD WaitFromAnotherThread(HANDLE mutex, DWORD milliseconds) {
  DWORD result = WAIT_FAILED;
  std::thread([&] {
    result = WaitForSingleObject(mutex, milliseconds);
    // Without this release the ending thread would abandon the mutex and the next wait would
    // report that instead.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
  }).join();
  return result;
}

class MutexKindTest : public ::testing::TestWithParam<bool> {
 protected:
  HANDLE Create(BOOL initialOwner) {
    name_ = UniqueName("kind");
    return CreateMutexW(nullptr, initialOwner, GetParam() ? name_.c_str() : nullptr);
  }
  std::u16string name_;
};

// Creation and the first wait make two acquisitions. After one release the count is still one and
// the other thread times out; after the second it gets the mutex.
TEST_P(MutexKindTest, OwnerReacquiresAndMustReleaseAsOften) {
  HANDLE m = Create(TRUE);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitFromAnotherThread(m, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitFromAnotherThread(m, 1), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitFromAnotherThread(m, kBound), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(m));
}

TEST_P(MutexKindTest, ReleaseByNonOwnerFails) {
  HANDLE m = Create(FALSE);
  ASSERT_NE(m, nullptr);
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_TRUE(CloseHandle(m));
}

TEST_P(MutexKindTest, OwnerThreadEndingAbandonsTheMutex) {
  HANDLE m = Create(FALSE);
  ASSERT_NE(m, nullptr);
  // The join makes sure the owner has ended, without a release, before the wait below.
  std::thread([m] { EXPECT_EQ(WaitForSingleObject(m, kBound), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(m, kBound), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  // WAIT_ABANDONED granted ownership and is reported once: after a normal release the mutex is
  // ordinary again.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(CloseHandle(m));
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndNamed, MutexKindTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Named" : "Unnamed";
                         });

TEST(NamedMutexTest, SameNameOpensTheSameMutex) {
  std::u16string name = UniqueName("same");
  HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Asking for initial ownership has no effect on an existing mutex, so the count stays at one and
  // a single release frees it.
  HANDLE second = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitFromAnotherThread(second, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(second));  // the same mutex, owned once through `first`
  EXPECT_EQ(WaitFromAnotherThread(second, kBound), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));
}

TEST(NamedMutexTest, LastCloseRemovesTheName) {
  std::u16string name = UniqueName("gone");
  HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(CloseHandle(m));
  m = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(CloseHandle(m));
}

// If both names led to one mutex, the second call would report ERROR_ALREADY_EXISTS and the other
// thread would time out on the mutex owned here.
TEST(NamedMutexTest, DistinctNamesStayDistinct) {
  std::u16string slash = UniqueName("a/b");
  std::u16string underscore = UniqueName("a_b");
  HANDLE a = CreateMutexW(nullptr, TRUE, slash.c_str());
  HANDLE b = CreateMutexW(nullptr, FALSE, underscore.c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitFromAnotherThread(b, kBound), WAIT_OBJECT_0);
  ReleaseMutex(a);
  CloseHandle(a);
  CloseHandle(b);
}

TEST(NamedMutexTest, OverlongNameIsRefused) {
  std::u16string name(300, u'x');
  SetLastError(0);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(NamedMutexTest, ProcessThatDiesHoldingItAbandonsIt) {
  std::u16string name = UniqueName("abandon");
  // The parent's open handle keeps the named mutex in being after the child has ended, so the
  // abandonment can still be seen.
  HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE own = CreateMutexW(nullptr, FALSE, name.c_str());
    int code = own && WaitForSingleObject(own, kBound) == WAIT_OBJECT_0 ? 0 : 1;
    _exit(code);  // dies holding the mutex
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 0 proves that the child did own the mutex.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(WaitForSingleObject(m, kBound), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(CloseHandle(m));
}

}  // namespace
