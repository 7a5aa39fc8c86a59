#include "zulserver/tracing/process_tracer.h"

#include "omu/rtl/objptr.h"
#include "omu/trace/trace.h"
#include "zulserver/tracing/omu_tracer.h"

namespace {

// The process tracer, constant-initialised to null at load. It has no exit-time
// destructor: the unload clean-up releases it explicitly, after the server.
union ProcessTracerSlot {
  constexpr ProcessTracerSlot() : tracer() {}
  ~ProcessTracerSlot() {}
  omu::objptr_t<omu::ITracer> tracer;
};

ProcessTracerSlot g_processTracer;

}  // namespace

namespace QVZULSRV {

void SetTracer(Tracer* pTracer) {
  if (!pTracer) {
    OMU_TRACE(g_processTracer.tracer, 800) << "ZulServer tracing stopped";
    g_processTracer.tracer.Reset();
    return;
  }
  omu::objptr_t<omu::ITracer> adapter;
  adapter.Attach(new OmuTracer(pTracer));
  g_processTracer.tracer = adapter;
  OMU_TRACE(g_processTracer.tracer, 800) << "ZulServer tracing started";
}

namespace detail {

void ReleaseProcessTracer() { g_processTracer.tracer.Reset(); }

}  // namespace detail
}  // namespace QVZULSRV

omu::ITracer* GetTracer() { return g_processTracer.tracer.Get(); }
