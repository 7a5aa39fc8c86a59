// omu::tracer::WriteFailureReport: makes a file channel trace a failed write
// once per run of failures instead of once per line.
//
// Note() is called with every write's result under the channel's lock and
// says whether this failure is the first since the last success; the caller
// then calls Trace() after leaving its lock. Trace() does nothing when the
// calling thread is already tracing such a report, so a channel that writes
// its own reports cannot recurse.
#pragma once

#include "omu/tracer.h"
#include "omu/types.h"

namespace omu {
namespace tracer {

class WriteFailureReport {
 public:
  bool Note(result_t result) noexcept {
    if (Succeeded(result)) {
      reported_ = false;
      return false;
    }
    if (reported_) return false;
    reported_ = true;
    return true;
  }

  // Traces "<what> failed; result = 0x<code>" at level 300 on tracer (null
  // allowed).
  static void Trace(ITracer* tracer, const char* what, result_t result) noexcept;

 private:
  bool reported_ = false;
};

}  // namespace tracer
}  // namespace omu
