// A host tracer for fuzz targets: accepts every level and discards the
// messages, so that the trace statements (packet dumps included) run in full.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "qvzulsrv/tracer.h"

namespace fuzz_support {

class DiscardingHostTracer : public QVZULSRV::Tracer {
 public:
  int GetMessageBuffer(int, char** buffer, std::size_t size) override {
    void* grown = std::realloc(*buffer, size);
    if (!grown) return 1;
    *buffer = static_cast<char*>(grown);
    return 0;
  }
  int CommitMessage(char* buffer, std::size_t) override {
    std::free(buffer);
    return 0;
  }
};

// Installs the tracer as the process tracer once, for the whole run.
inline void InstallDiscardingTracer() {
  static DiscardingHostTracer* tracer = [] {
    auto* t = new DiscardingHostTracer;
    QVZULSRV::SetTracer(t);
    return t;
  }();
  (void)tracer;
}

}  // namespace fuzz_support
