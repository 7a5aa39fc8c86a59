// test_support::CapturingChannel: an omu::tracer::IChannel for tests that
// copies every entry it is given and answers with a chosen result (0 unless
// set). An optional hook runs inside Write, before the entry is recorded.
// AddRef/Release count but never destroy: the test owns the object.
// Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "omu/tracer/ichannel.h"

namespace test_support {

class CapturingChannel : public omu::tracer::IChannel {
 public:
  struct Entry {
    std::string message;
    std::string prefix;
    std::string text;
    std::string component;
    omu::uint64 threadId;
    omu::uint64 extraValue;
    omu::uint64 time;
    omu::int32 level;
    omu::uint32 processId;
  };

  omu::uint32 AddRef() override { return static_cast<omu::uint32>(++references_ + 1); }
  omu::uint32 Release() override { return static_cast<omu::uint32>(--references_ + 1); }
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;
  omu::result_t Write(const omu::tracer::TraceEntry& entry) override;

  void SetResult(omu::result_t result) { result_ = result; }
  void SetHook(std::function<void()> hook);
  std::vector<Entry> Entries() const;
  std::size_t Count() const;
  // The only entry; fails the test when there is not exactly one.
  Entry Single() const;
  // References held by others (AddRef minus Release).
  long References() const { return references_.load(); }

 private:
  mutable std::mutex mutex_;
  std::atomic<long> references_{0};
  std::atomic<omu::result_t> result_{0};
  std::function<void()> hook_;
  std::vector<Entry> entries_;
};

}  // namespace test_support
