#include "tracing/omu_tracer.h"

#include "omu/trace/process_tracer.h"
#include "qvmxstd2/qvmxstd2.h"

namespace QVZULSRV {

OmuTracer::OmuTracer(Tracer* host) : m_host(host) {
  QVSTD_Check(host != nullptr, "pTracer", __FILE__, __LINE__);
}

omu::result_t OmuTracer::GetMessageBuffer(int level, char** buffer, std::size_t size) {
  const bool newMessage = *buffer == nullptr;
  const int answer = m_host->GetMessageBuffer(level, buffer, size);
  if (!newMessage) return answer;
  // The host's tracer tells its level only by its answers: learn it, so that
  // statements above it are not offered again (but for the periodic recheck).
  const int known = omu::GetProcessTraceLevel();
  if (answer != 0 && level <= known) {
    omu::SetProcessTraceLevel(level - 1);
  } else if (answer == 0 && level > known) {
    omu::SetProcessTraceLevel(omu::kAllTraceLevels);
  }
  return answer;
}

// The host's interface takes the buffer it handed out as writable.
omu::result_t OmuTracer::CommitMessage(const char* buffer, std::size_t length) {
  return m_host->CommitMessage(const_cast<char*>(buffer), length);
}

}  // namespace QVZULSRV
