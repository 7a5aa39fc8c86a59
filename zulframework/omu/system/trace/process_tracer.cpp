#include "omu/trace/process_tracer.h"

#include "omu/rtl/objptr.h"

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

}  // namespace

namespace detail {
std::atomic<int> g_processTraceLevel{kNoTraceLevels};
std::atomic<unsigned> g_processTraceSkips{0};
}  // namespace detail

ITracer* GetProcessTracer() noexcept { return g_processTracer.tracer.Get(); }

void SetProcessTracer(ITracer* tracer) noexcept {
  g_processTracer.tracer = tracer;
  SetProcessTraceLevel(tracer ? kAllTraceLevels : kNoTraceLevels);
}

void SetProcessTraceLevel(int maxLevel) noexcept {
  detail::g_processTraceLevel.store(maxLevel, std::memory_order_relaxed);
}

int GetProcessTraceLevel() noexcept { return detail::g_processTraceLevel.load(std::memory_order_relaxed); }

}  // namespace omu
