/*
 * Wraps the futex wait and wake system calls so that a wait reports only whether its deadline
 * passed, and neither call changes the caller's errno.
 */
#include "futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace zulplatform {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit word");

std::uint32_t* Word(std::atomic<std::uint32_t>* word) {
  return reinterpret_cast<std::uint32_t*>(word);
}

}  // namespace

bool FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, const timespec* deadline) {
  // The bitset form takes an absolute time on CLOCK_MONOTONIC. A wait leaves
  // errno as it found it.
  const int saved = errno;
  const long rc = syscall(SYS_futex, Word(word), FUTEX_WAIT_BITSET_PRIVATE, expected, deadline,
                          nullptr, FUTEX_BITSET_MATCH_ANY);
  // Read before errno is restored below. EAGAIN (the word already differed from expected) and
  // EINTR both end as true, so the caller has to look at the word again.
  const bool timedOut = rc != 0 && errno == ETIMEDOUT;
  errno = saved;
  return !timedOut;
}

void FutexWake(std::atomic<std::uint32_t>* word, int count) {
  const int saved = errno;
  syscall(SYS_futex, Word(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
  errno = saved;
}

}  // namespace zulplatform
