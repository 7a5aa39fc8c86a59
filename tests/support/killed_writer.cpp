/*
 * Runs a writer in a forked child and kills it at a random moment, round after round, while the
 * parent checks what is left. The child's first pipe byte starts the random delay, so a slow start
 * does not use it up. The second entry point first records two whole contents and accepts only
 * those after a kill.
 */
#include "support/killed_writer.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace test_support {
namespace {

// A child that never signs on is a hang, not a slow machine.
constexpr int kStartBoundMillis = 30000;

void RunChild(int signal, const std::function<bool()>& writeOnce) {
  const char started = 1;
  // _exit skips the exit handlers and the stdio buffers copied from the parent.
  if (::write(signal, &started, 1) != 1) ::_exit(3);
  ::close(signal);
  for (;;) {
    if (!writeOnce()) ::_exit(2);
  }
}

}  // namespace

void KillWriterRepeatedly(int rounds, unsigned maxDelayMicros, const std::function<bool()>& writeOnce,
                          const std::function<void()>& check) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("kill moments seeded with " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<unsigned> delay(0, maxDelayMicros);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipe[2];
    ASSERT_EQ(0, ::pipe(pipe));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe[0]);
      RunChild(pipe[1], writeOnce);
    }
    ::close(pipe[1]);
    pollfd ready{pipe[0], POLLIN, 0};
    char started = 0;
    // A child that dies early closes the last write end, so poll wakes and read gives 0: no
    // sign-on, and no full wait.
    const bool signedOn = ::poll(&ready, 1, kStartBoundMillis) == 1 && ::read(pipe[0], &started, 1) == 1;
    ::close(pipe[0]);
    if (signedOn) ::usleep(delay(random));
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaped before signedOn is judged, so a failed round leaves no child behind.
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(signedOn) << "the writer did not start";
    // The raw status is printed: on Linux a writer's exit code 2 shows as 512.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
    check();
    // A fatal failure inside check returns only from check, so it is looked up here.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

void ExpectKilledWritersLeaveAWholeFile(const std::string& path, int rounds, const std::function<bool()>& writeFirst,
                                        const std::function<bool()>& writeSecond,
                                        const std::function<void()>& check) {
  ASSERT_TRUE(writeFirst());
  const std::string first = TempDir::ReadFile(path);
  ASSERT_TRUE(writeSecond());
  const std::string second = TempDir::ReadFile(path);
  bool flip = false;
  KillWriterRepeatedly(
      rounds, 5000,
      [&] {
        // Changes only the child's copy, so each new child starts again with writeFirst.
        flip = !flip;
        return flip ? writeFirst() : writeSecond();
      },
      [&] {
        const std::string content = TempDir::ReadFile(path);
        EXPECT_TRUE(content == first || content == second)
            << content.size() << " bytes, not " << first.size() << " or " << second.size();
        if (check) check();
      });
}

}  // namespace test_support
