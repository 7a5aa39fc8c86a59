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

ITracer* GetProcessTracer() noexcept { return g_processTracer.tracer.Get(); }

void SetProcessTracer(ITracer* tracer) noexcept { g_processTracer.tracer = tracer; }

}  // namespace omu
