/*
 * Checks thread start, exit codes, handle closing and waiting against real threads. The tests
 * steer each thread through events in a structure on their own stack, which the thread reaches by
 * pointer. Waits that should succeed are bounded by kBound, while timeouts of 0 or 1 ms show that
 * a thread has not ended yet.
 */
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>

#include "support/patience.h"
#include "win32/duplicate_handle.h"
#include "win32/error_codes.h"
#include "win32/event.h"
#include "win32/handle.h"
#include "win32/last_error.h"
#include "win32/thread.h"

namespace {

constexpr DWORD kBound = test_support::kPatienceMs;

// Both events are manual-reset and start unsignaled, so a set made before the other side waits is
// not lost.
struct Job {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> seen_id{0};
  ~Job() {
    CloseHandle(go);
    CloseHandle(done);
  }
};

unsigned RunJob(void* argument) {
  auto* job = static_cast<Job*>(argument);
  job->seen_id = GetCurrentThreadId();
  // Bounded, so the thread ends even when a test fails before setting go.
  WaitForSingleObject(job->go, kBound);
  SetEvent(job->done);
  return 42;
}

HANDLE Start(Job* job, unsigned* id) {
  return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RunJob, job, 0, id));
}

TEST(ThreadTest, WaitingOnTheHandleWaitsForTheThread) {
  Job job;
  unsigned id = 0;
  HANDLE thread = Start(&job, &id);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // The thread can't end yet, because go is still unset.
  EXPECT_EQ(WaitForSingleObject(thread, 1), WAIT_TIMEOUT);
  SetEvent(job.go);
  EXPECT_EQ(WaitForSingleObject(thread, kBound), WAIT_OBJECT_0);
  // A second wait succeeds at once: the first did not use up the ended state.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  EXPECT_EQ(job.seen_id.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(ThreadTest, ClosingTheHandleDetachesARunningThread) {
  Job job;
  HANDLE thread = Start(&job, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  SetEvent(job.go);
  // With the thread's handle closed, the done event is what shows that the thread kept running.
  EXPECT_EQ(WaitForSingleObject(job.done, kBound), WAIT_OBJECT_0);
}

// A thread whose thread-local clean-up waits until the test lets it go: its
// start routine has returned, but the thread has not ended yet.
struct ExitGate {
  HANDLE exiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~ExitGate() {
    CloseHandle(exiting);
    CloseHandle(release);
  }
};

// As a thread_local, it is destroyed during thread exit, after the start routine has returned. Its
// destructor holds the thread there until release is set or kBound passes.
struct ExitGateUser {
  ExitGate* gate = nullptr;
  ~ExitGateUser() {
    SetEvent(gate->exiting);
    WaitForSingleObject(gate->release, kBound);
  }
};

unsigned RunUntilExitGate(void* argument) {
  thread_local ExitGateUser user;
  // Must be set before the routine returns, because the destructor uses gate without a null check.
  user.gate = static_cast<ExitGate*>(argument);
  return 7;
}

TEST(ThreadTest, AWaitReturnsOnlyOnceTheThreadHasEndedWhateverHandleItUses) {
  // The first pass waits on the original handle with the duplicate still open; the second closes
  // the original and waits on the duplicate.
  for (bool closeOriginal : {false, true}) {
    SCOPED_TRACE(closeOriginal ? "original closed, duplicate waited" : "original waited");
    ExitGate gate;
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &RunUntilExitGate, &gate, 0, nullptr));
    ASSERT_NE(thread, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    HANDLE waited = thread;
    if (closeOriginal) {
      EXPECT_TRUE(CloseHandle(thread));
      waited = copy;
    }
    // From here the routine has returned 7 but the thread is still held in its clean-up, so the
    // two short waits below must time out. An implementation that signals the handle when the
    // routine returns would fail them.
    ASSERT_EQ(WaitForSingleObject(gate.exiting, kBound), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(waited, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(waited, 1), WAIT_TIMEOUT);
    SetEvent(gate.release);
    // Also keeps gate alive long enough: it is destroyed at the end of this pass, and the thread
    // uses it until it ends.
    EXPECT_EQ(WaitForSingleObject(waited, kBound), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(waited, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(copy));
    // In the second pass the original was closed before the wait.
    if (!closeOriginal) {
      EXPECT_TRUE(CloseHandle(thread));
    }
  }
}

TEST(ThreadTest, UnsupportedStartsFail) {
  Job job;
  SetLastError(0);
  // Failure is a return of 0, not -1, with the reason in the last error.
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, &job, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(_beginthreadex(nullptr, 0, &RunJob, &job, 4 /* CREATE_SUSPENDED */, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(ThreadTest, ProcessIdIsThisProcess) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

}  // namespace
