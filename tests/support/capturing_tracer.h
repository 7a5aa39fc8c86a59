// test_support::CapturingTracer: an omu::ITracer for tests that records every
// committed message with its level and every GetMessageBuffer call.
//
// Levels above the maximum level (default 1000: everything) are refused. A call
// with a non-null *buffer is an enlargement of that message's buffer: it is
// granted (whatever the level) unless enlargement refusal is switched on and the
// size asked exceeds the size the buffer already has. AddRef/Release count but
// never destroy: the test owns the object (the counts they return include the
// test's own reference). Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "omu/tracer.h"

namespace test_support {

class CapturingTracer : public omu::ITracer {
 public:
  struct Message {
    int level;
    std::string text;
  };
  struct BufferRequest {
    int level;
    std::size_t size;
    char* bufferIn;   // *buffer as passed in: null for a new message
    char* bufferOut;  // *buffer as left by the call
    omu::result_t result;
  };

  CapturingTracer() = default;
  explicit CapturingTracer(int maxLevel) : maxLevel_(maxLevel) {}
  CapturingTracer(const CapturingTracer&) = delete;
  CapturingTracer& operator=(const CapturingTracer&) = delete;
  ~CapturingTracer();

  omu::uint32 AddRef() override;
  omu::uint32 Release() override;
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;
  omu::result_t GetMessageBuffer(int level, char** buffer, std::size_t size) override;
  omu::result_t CommitMessage(const char* buffer, std::size_t length) override;

  void SetMaxLevel(int level);
  void SetRefuseEnlargement(bool refuse);

  std::vector<Message> Messages() const;
  std::vector<std::string> Texts() const;
  // The text of the only committed message; fails the test when there is not
  // exactly one.
  std::string SingleText() const;
  bool HasMessageContaining(const std::string& part) const;
  std::vector<BufferRequest> Requests() const;
  std::size_t GetMessageBufferCalls() const;
  std::size_t CommitCalls() const;
  // References currently held by others (AddRef minus Release).
  long References() const { return references_.load(); }
  void Clear();

 private:
  struct Pending {
    int level;
    std::size_t size;
  };

  mutable std::mutex mutex_;
  std::atomic<long> references_{0};
  int maxLevel_ = 1000;
  bool refuseEnlargement_ = false;
  std::map<char*, Pending> pending_;
  std::vector<Message> messages_;
  std::vector<BufferRequest> requests_;
  std::size_t commits_ = 0;
};

}  // namespace test_support
