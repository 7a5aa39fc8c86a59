// omu::ITracer: the sink of trace statements.
//
// GetMessageBuffer hands out (or, when *buffer is already set, enlarges) a message
// area of at least size bytes for a message at level; a non-zero answer means the
// level is off (or the enlargement was refused). CommitMessage outputs length
// bytes ((size_t)-1: up to the terminating zero) and gives the buffer back to the
// tracer. Neither may throw.
#pragma once

#include <cstddef>

#include "omu/rtl/iobject.h"

namespace omu {

struct ITracer : IObject {
  OMU_INTERFACE_ID(0x6ef3329b);

  virtual result_t GetMessageBuffer(int level, char** buffer, std::size_t size) = 0;
  virtual result_t CommitMessage(const char* buffer, std::size_t length) = 0;

 protected:
  ~ITracer() = default;
};

}  // namespace omu
