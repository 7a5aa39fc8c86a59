// Sleeping on a 32-bit word until another thread changes it and wakes the
// sleepers: Linux futexes, private to the process. Callers keep the word's
// meaning and loop: a wait also returns early (on a signal, or woken for a
// change that another thread has undone meanwhile).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace zulplatform {

// Sleeps while *word holds expected, at most until deadline (CLOCK_MONOTONIC;
// null: no limit). False once the deadline has passed, true otherwise.
bool FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, const timespec* deadline);

// Wakes at most count threads sleeping on word.
void FutexWake(std::atomic<std::uint32_t>* word, int count);

}  // namespace zulplatform
