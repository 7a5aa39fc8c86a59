#include "tracing/omu_tracer.h"

#include "qvmxstd2/qvmxstd2.h"

namespace QVZULSRV {

OmuTracer::OmuTracer(Tracer* host) : m_host(host) {
  QVSTD_Check(host != nullptr, "pTracer", __FILE__, __LINE__);
}

omu::result_t OmuTracer::GetMessageBuffer(int level, char** buffer, std::size_t size) {
  return m_host->GetMessageBuffer(level, buffer, size);
}

// The host's interface takes the buffer it handed out as writable.
omu::result_t OmuTracer::CommitMessage(const char* buffer, std::size_t length) {
  return m_host->CommitMessage(const_cast<char*>(buffer), length);
}

}  // namespace QVZULSRV
