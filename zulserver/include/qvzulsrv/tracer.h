// The host's tracer and the two exports that install and read the process tracer.
//
// The host implements QVZULSRV::Tracer and owns it: the library never counts or
// deletes it. SetTracer(p) wraps p in a framework tracer and makes that the one
// process tracer to which every trace statement of the proxy writes; SetTracer
// with a null pointer removes it. The host calls SetTracer while no other export
// runs, and SetTracer(nullptr) before it destroys its tracer. GetTracer returns the
// process tracer without a reference (null when none); the caller must not release it.
#pragma once

#include <cstddef>

#include "qvzulsrv/export.h"

namespace omu {
struct ITracer;
}

namespace QVZULSRV {

class Tracer {
 public:
  // Hands out, or (when *buffer is already set) enlarges, a buffer of at least size
  // bytes for a message at level; a non-zero answer means the level is off and
  // nothing is formatted. Must not throw.
  virtual int GetMessageBuffer(int level, char** buffer, std::size_t size) = 0;
  // Outputs the finished message of length bytes ((size_t)-1: up to the
  // terminating zero) and takes the buffer back. Must not throw.
  virtual int CommitMessage(char* buffer, std::size_t length) = 0;

 protected:
  ~Tracer() = default;
};

ZULSRV_API void SetTracer(Tracer* pTracer);

}  // namespace QVZULSRV

ZULSRV_API omu::ITracer* GetTracer();
