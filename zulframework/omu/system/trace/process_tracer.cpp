#include "omu/trace/process_tracer.h"

#include "omu/rtl/objptr.h"
#include "win32/clock.h"

namespace omu {
namespace {

// Constant-initialised to null at load, with no exit-time destructor: the
// owner empties it explicitly, in the order it needs.
union ProcessTracerSlot {
  constexpr ProcessTracerSlot() : tracer() {}
  ~ProcessTracerSlot() {}
  objptr_t<ITracer> tracer;
};

ProcessTracerSlot g_processTracer;

// When the level was last set or asked, in coarse counter ticks (ns).
std::atomic<long long> g_levelAskedAt{0};

constexpr long long kRecheckTicks = kLevelRecheckMilliseconds * 1000000;

}  // namespace

namespace detail {
std::atomic<int> g_processTraceLevel{kNoTraceLevels};

bool ProcessTraceRecheckDue(int knownLevel) noexcept {
  if (knownLevel == kNoTraceLevels) return false;
  // The last ask is read before the clock: a value another thread stored was
  // read from the clock before ours, so only a counter that really went back
  // (a test clock replaced) is below it, and that counts as time passed.
  long long asked = g_levelAskedAt.load(std::memory_order_acquire);
  const long long now = zulplatform::CoarseCounter();
  if (now >= asked && now - asked < kRecheckTicks) return false;
  // Of the threads that see the time pass together, one asks.
  return g_levelAskedAt.compare_exchange_strong(asked, now, std::memory_order_acq_rel, std::memory_order_relaxed);
}
}  // namespace detail

ITracer* GetProcessTracer() noexcept { return g_processTracer.tracer.Get(); }

void SetProcessTracer(ITracer* tracer) noexcept {
  g_processTracer.tracer = tracer;
  SetProcessTraceLevel(tracer ? kAllTraceLevels : kNoTraceLevels);
}

void SetProcessTraceLevel(int maxLevel) noexcept {
  g_levelAskedAt.store(zulplatform::CoarseCounter(), std::memory_order_relaxed);
  detail::g_processTraceLevel.store(maxLevel, std::memory_order_relaxed);
}

int GetProcessTraceLevel() noexcept { return detail::g_processTraceLevel.load(std::memory_order_relaxed); }

}  // namespace omu
