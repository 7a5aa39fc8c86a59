// How long a test waits for something that must happen: an event, a count, a
// state, a reply, a child process. Each bound only catches a hang or a lost
// event; what a test awaits normally comes within milliseconds, and the bounds
// stay far above what a machine loaded by parallel builds and sanitizers
// takes. A test does not wait for time to pass to see that something did not
// happen: it waits for the event that settles it (a count, the loop becoming
// idle, a reply that comes after it).
#pragma once

#include <chrono>
#include <cstdint>

namespace test_support {

// Bound of one wait for an event, a count or a state.
constexpr std::chrono::seconds kPatience{30};

// The same bound in milliseconds, for calls that take them (WaitForSingleObject,
// poll, socket and client timeouts).
constexpr std::uint32_t kPatienceMs = static_cast<std::uint32_t>(std::chrono::milliseconds(kPatience).count());

// Bound of a child process's whole life (alarm), above any one wait of its parent.
constexpr unsigned kChildLifetimeSeconds = 3 * static_cast<unsigned>(kPatience.count());

}  // namespace test_support
