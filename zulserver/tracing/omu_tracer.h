// QVZULSRV::OmuTracer: the framework tracer over the host's QVZULSRV::Tracer.
//
// A reference-counted omu::ITracer (counted in the module object count) whose two
// tracer operations pass their arguments to the host's tracer and return its
// answers unchanged: level filtering, buffers and output are the host's. As the
// process tracer it also teaches the process trace level what the host accepts:
// a refused new message at level L makes L - 1 the known level, an accepted one
// above the known level makes it "every level" again. The host's
// tracer is not owned and must outlive the adapter. QueryInterface answers 0 and
// omu::ITracer's id; any other id gives 0x80000001 and leaves *out untouched.
#pragma once

#include <cstddef>

#include "omu/rtl/simple_object_base.h"
#include "omu/tracer.h"
#include "qvzulsrv/tracer.h"

namespace QVZULSRV {

class OmuTracer final : public omu::SimpleObjectBase<omu::NoServiceStrategy, omu::ITracer> {
 public:
  // Reports the check of "pTracer" to QVSTD_Check, which throws for a null host.
  // The new object holds one reference, owned by the caller.
  explicit OmuTracer(Tracer* host);

  omu::result_t GetMessageBuffer(int level, char** buffer, std::size_t size) override;
  omu::result_t CommitMessage(const char* buffer, std::size_t length) override;

 private:
  Tracer* const m_host;
};

}  // namespace QVZULSRV
