// ProcessTraceCapture: makes a capturing tracer the process tracer for the
// lifetime of a test, so that the trace statements of the network layer can be
// checked. Not copyable; one at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qvzulsrv/tracer.h"
#include "support/capturing_tracer.h"

namespace net_test {

class ProcessTraceCapture : public QVZULSRV::Tracer {
 public:
  ProcessTraceCapture() {
    QVZULSRV::SetTracer(this);
    captured_.Clear();
  }
  ~ProcessTraceCapture() { QVZULSRV::SetTracer(nullptr); }
  ProcessTraceCapture(const ProcessTraceCapture&) = delete;
  ProcessTraceCapture& operator=(const ProcessTraceCapture&) = delete;

  int GetMessageBuffer(int level, char** buffer, std::size_t size) override {
    return captured_.GetMessageBuffer(level, buffer, size);
  }
  int CommitMessage(char* buffer, std::size_t length) override { return captured_.CommitMessage(buffer, length); }

  // True when a message at level contains part.
  bool Has(int level, const std::string& part) const {
    for (const auto& message : captured_.Messages()) {
      if (message.level == level && message.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // The texts of the messages at level, in order.
  std::vector<std::string> At(int level) const {
    std::vector<std::string> texts;
    for (const auto& message : captured_.Messages()) {
      if (message.level == level) texts.push_back(message.text);
    }
    return texts;
  }
  void Clear() { captured_.Clear(); }

 private:
  test_support::CapturingTracer captured_;
};

}  // namespace net_test
