// A host tracer for tests: installed as the process tracer, it keeps every
// message at or below a level with its level. Thread-safe: the event loop
// traces while the test reads. WaitFor bounds every wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qvzulsrv/tracer.h"
#include "support/patience.h"

namespace zultest {

class RecordingHostTracer : public QVZULSRV::Tracer {
 public:
  explicit RecordingHostTracer(int maxLevel = 1000) : m_maxLevel(maxLevel) {}

  int GetMessageBuffer(int level, char** buffer, std::size_t size) override {
    if (*buffer == nullptr && level > m_maxLevel) return 1;
    // The level rides in front of the text until the commit.
    char* block = static_cast<char*>(
        std::realloc(*buffer ? *buffer - kHeader : nullptr, kHeader + size + 1));
    if (block == nullptr) return 1;
    if (*buffer == nullptr) std::memcpy(block, &level, sizeof level);
    *buffer = block + kHeader;
    return 0;
  }

  int CommitMessage(char* buffer, std::size_t length) override {
    if (length == static_cast<std::size_t>(-1)) length = std::strlen(buffer);
    int level = 0;
    std::memcpy(&level, buffer - kHeader, sizeof level);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_messages.emplace_back(level, std::string(buffer, length));
    }
    m_changed.notify_all();
    std::free(buffer - kHeader);
    return 0;
  }

  std::vector<std::pair<int, std::string>> Messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
  }

  // Whether a message at level starting with prefix was traced.
  bool Contains(int level, const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return ContainsLocked(level, prefix);
  }

  // Waits (at most timeout) until such a message was traced.
  bool WaitFor(int level, const std::string& prefix,
               std::chrono::milliseconds timeout = test_support::kPatience) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return ContainsLocked(level, prefix); });
  }

 private:
  static constexpr std::size_t kHeader = alignof(std::max_align_t);

  bool ContainsLocked(int level, const std::string& prefix) const {
    for (const auto& m : m_messages)
      if (m.first == level && m.second.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }

  const int m_maxLevel;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<int, std::string>> m_messages;
};

}  // namespace zultest
