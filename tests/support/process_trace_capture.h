// test_support::ProcessTraceCapture: makes a capturing tracer the framework's
// process tracer (omu::SetProcessTracer) for its lifetime, so that the trace
// statements of code without a locator can be checked. Not copyable; one at a time.
#pragma once

#include <string>
#include <vector>

#include "omu/trace/process_tracer.h"
#include "support/capturing_tracer.h"

namespace test_support {

class ProcessTraceCapture {
 public:
  ProcessTraceCapture() { omu::SetProcessTracer(&captured_); }
  ~ProcessTraceCapture() { omu::SetProcessTracer(nullptr); }
  ProcessTraceCapture(const ProcessTraceCapture&) = delete;
  ProcessTraceCapture& operator=(const ProcessTraceCapture&) = delete;

  // True when a message at level contains part.
  bool Has(int level, const std::string& part) const {
    for (const auto& message : captured_.Messages()) {
      if (message.level == level && message.text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // True when a message at level starts with prefix.
  bool Contains(int level, const std::string& prefix) const {
    for (const auto& message : captured_.Messages()) {
      if (message.level == level && message.text.compare(0, prefix.size(), prefix) == 0) return true;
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

}  // namespace test_support
