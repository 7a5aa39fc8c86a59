/*
 * Keeps the fake counter and system time in two process-wide atomics that the installed hook
 * functions read, so a change shows on every thread. The constructor pushes the old values and
 * hooks onto gSaved and the destructor pops them, so clocks must be destroyed in the reverse order
 * of their construction.
 */
#include "support/test_clock.h"

#include <atomic>

#include "win32/clock.h"

namespace test_support {

namespace {

std::atomic<LONGLONG> gCounter{0};
std::atomic<ULONGLONG> gSystemTime{0};

LONGLONG ReadCounter() { return gCounter.load(); }
ULONGLONG ReadSystemTime() { return gSystemTime.load(); }

// What each installed clock replaced, innermost last.
struct Saved {
  zulplatform::ClockHooks hooks;
  LONGLONG counter;
  ULONGLONG system_time;
};
constexpr int kMaxNesting = 8;
Saved gSaved[kMaxNesting];
int gDepth = 0;

}  // namespace

TestClock::TestClock(LONGLONG counter, ULONGLONG systemTime) {
  Saved& saved = gSaved[gDepth < kMaxNesting ? gDepth : kMaxNesting - 1];
  ++gDepth;
  saved.counter = gCounter.load();
  saved.system_time = gSystemTime.load();
  gCounter = counter;
  gSystemTime = systemTime;
  saved.hooks = zulplatform::SetClockHooks({&ReadCounter, &ReadSystemTime});
}

TestClock::~TestClock() {
  --gDepth;
  const Saved& saved = gSaved[gDepth < kMaxNesting ? gDepth : kMaxNesting - 1];
  zulplatform::SetClockHooks(saved.hooks);
  gCounter = saved.counter;
  gSystemTime = saved.system_time;
}

void TestClock::SetCounter(LONGLONG ticks) { gCounter = ticks; }

void TestClock::SetSystemTime(ULONGLONG fileTime) { gSystemTime = fileTime; }

void TestClock::AdvanceMilliseconds(LONGLONG milliseconds) {
  // A millisecond is 1,000,000 counter ticks but 10,000 system-time units: advancing by 5 adds
  // 5,000,000 to one and 50,000 to the other.
  gCounter += milliseconds * 1000000LL;
  gSystemTime += static_cast<ULONGLONG>(milliseconds) * 10000ULL;
}

LONGLONG TestClock::Counter() const { return gCounter.load(); }

ULONGLONG TestClock::SystemTime() const { return gSystemTime.load(); }

}  // namespace test_support
