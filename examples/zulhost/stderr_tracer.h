// A host tracer that writes every message at or below a level limit to standard
// error, one line per message. Safe to call from any thread: each message owns
// its own heap block and is written with one call.
#pragma once

#include <cstddef>

#include "qvzulsrv/tracer.h"

namespace zulhost {

class StderrTracer : public QVZULSRV::Tracer {
 public:
  explicit StderrTracer(int maxLevel) : m_maxLevel(maxLevel) {}

  int GetMessageBuffer(int level, char** buffer, std::size_t size) override;
  int CommitMessage(char* buffer, std::size_t length) override;

 private:
  const int m_maxLevel;
};

}  // namespace zulhost
