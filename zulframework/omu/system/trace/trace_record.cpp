#include "omu/trace/trace_record.h"

namespace omu {
namespace detail {

TraceRecord::TraceRecord(ITracer* tracer, int level) noexcept : tracer_(tracer) {
  if (!tracer) return;
  try {
    if (tracer->GetMessageBuffer(level, &buffer_, kInitialSize) != sOk) buffer_ = nullptr;
  } catch (...) {
    // A tracer must not throw; one that does is treated as refusing the level.
    buffer_ = nullptr;
  }
}

}  // namespace detail
}  // namespace omu
