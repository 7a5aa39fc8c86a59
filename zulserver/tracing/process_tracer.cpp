/*
 * Traces each switch of the process-wide tracer while a tracer is in place to receive it: the stop
 * message goes out before the slot is cleared, the start message after it is filled.
 */
#include "tracing/process_tracer.h"

#include "omu/rtl/objptr.h"
#include "omu/trace/process_tracer.h"
#include "omu/trace/trace.h"
#include "tracing/omu_tracer.h"

namespace QVZULSRV {

void SetTracer(Tracer* pTracer) {
  if (!pTracer) {
    OMU_PROCESS_TRACE(800) << "ZulServer tracing stopped";
    omu::SetProcessTracer(nullptr);
    return;
  }
  omu::objptr_t<omu::ITracer> adapter;
  // Each call builds a new adapter, even for the same pTracer.
  adapter.Attach(new OmuTracer(pTracer));
  omu::SetProcessTracer(adapter.Get());
  OMU_PROCESS_TRACE(800) << "ZulServer tracing started";
}

namespace detail {

void ReleaseProcessTracer() { omu::SetProcessTracer(nullptr); }

}  // namespace detail
}  // namespace QVZULSRV

omu::ITracer* GetTracer() { return omu::GetProcessTracer(); }
