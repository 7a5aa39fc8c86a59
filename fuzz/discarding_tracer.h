// A tracer for fuzz targets: accepts every level and discards the messages, so
// that the trace statements (packet dumps included) run in full.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "omu/result_codes.h"
#include "omu/trace/process_tracer.h"

namespace fuzz_support {

class DiscardingTracer final : public omu::ITracer {
 public:
  omu::uint32 AddRef() override { return 1; }
  omu::uint32 Release() override { return 1; }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override {
    if (iid != OMU_UUID_OF(omu::ITracer)) return omu::errNoInterface;
    *out = static_cast<omu::ITracer*>(this);
    return omu::sOk;
  }
  omu::result_t GetMessageBuffer(int, char** buffer, std::size_t size) override {
    void* grown = std::realloc(*buffer, size);
    if (!grown) return omu::errOutOfMemory;
    *buffer = static_cast<char*>(grown);
    return omu::sOk;
  }
  omu::result_t CommitMessage(const char* buffer, std::size_t) override {
    std::free(const_cast<char*>(buffer));
    return omu::sOk;
  }
};

// Installs the tracer as the process tracer once, for the whole run (never
// destroyed: the slot keeps it to the end).
inline void InstallDiscardingTracer() {
  static DiscardingTracer* const tracer = [] {
    auto* t = new DiscardingTracer;
    omu::SetProcessTracer(t);
    return t;
  }();
  (void)tracer;
}

}  // namespace fuzz_support
