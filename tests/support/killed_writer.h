// test_support::KillWriterRepeatedly: runs a writer in a child process and
// kills it (SIGKILL) at a random moment, a bounded number of times, so that a
// test can check what a writer that dies mid-write leaves behind.
//
// In each round the child calls writeOnce in a loop until it is killed; it
// tells the parent when its loop has started, and the kill follows 0 to
// maxDelayMicros later, inside a write most of the time. A writeOnce that
// answers false ends the child early, which fails the test. After each kill
// check() runs in the parent.
// REQUIRES: the calling process runs no other threads (fork copies only the
// calling thread).
#pragma once

#include <functional>
#include <string>

namespace test_support {

void KillWriterRepeatedly(int rounds, unsigned maxDelayMicros, const std::function<bool()>& writeOnce,
                          const std::function<void()>& check);

// Runs writeFirst and then writeSecond here, taking what each leaves in the
// file at path; then kills children that run them in turn (as above). After
// each kill the file must hold the one or the other whole, and check() (when
// given) looks further.
void ExpectKilledWritersLeaveAWholeFile(const std::string& path, int rounds, const std::function<bool()>& writeFirst,
                                        const std::function<bool()>& writeSecond,
                                        const std::function<void()>& check = {});

}  // namespace test_support
