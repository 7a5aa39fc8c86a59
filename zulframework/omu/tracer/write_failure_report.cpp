/*
 * Traces a failed operation with its result in hexadecimal. A flag for each thread drops reports
 * raised while one is being made, so a failing tracer does not recurse.
 */
#include "omu/tracer/write_failure_report.h"

#include <ios>

#include "omu/trace/trace.h"

namespace omu {
namespace tracer {
namespace {
thread_local bool tReporting = false;
}  // namespace

void WriteFailureReport::Trace(ITracer* tracer, const char* what, result_t result) noexcept {
  if (!tracer || tReporting) return;
  tReporting = true;
  OMU_TRACE(tracer, 300) << what << " failed; result = " << std::showbase << std::hex << static_cast<uint32>(result);
  tReporting = false;
}

}  // namespace tracer
}  // namespace omu
