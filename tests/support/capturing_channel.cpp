/*
 * Records trace entries written through the channel interface so that a test can inspect them
 * afterwards. Write runs the hook, copies the entry and then stores it under the mutex that also
 * guards the reading methods.
 */
#include "support/capturing_channel.h"

#include <gtest/gtest.h>

#include "omu/result_codes.h"

namespace test_support {
namespace {

// A null begin yields an empty string, because building a string from null pointers is avoided.
std::string Copy(const omu::tracer::TextRange& range) {
  return range.begin ? std::string(range.begin, range.end) : std::string();
}

}  // namespace

omu::result_t CapturingChannel::QueryInterface(omu::uint32 iid, void** out) {
  if (!out) return omu::errInvalidArgument;
  if (iid == 0 || iid == OMU_UUID_OF(omu::tracer::IChannel)) {
    AddRef();
    *out = static_cast<omu::tracer::IChannel*>(this);
    return omu::sOk;
  }
  *out = nullptr;
  return omu::errNoInterface;
}

omu::result_t CapturingChannel::Write(const omu::tracer::TraceEntry& entry) {
  // The hook is copied under the lock but called outside it, so it may call Count, Entries or
  // SetHook without deadlocking on the non-recursive mutex.
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hook = hook_;
  }
  if (hook) hook();
  Entry copy{Copy(entry.message), Copy(entry.prefix), Copy(entry.text), Copy(entry.component),
             entry.threadId, entry.extraValue, entry.time, entry.level, entry.processId};
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(copy));
  return result_.load();
}

void CapturingChannel::SetHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<CapturingChannel::Entry> CapturingChannel::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

std::size_t CapturingChannel::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

CapturingChannel::Entry CapturingChannel::Single() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // EXPECT_EQ does not stop the test, so the empty list needs a fallback value.
  EXPECT_EQ(entries_.size(), 1u);
  return entries_.empty() ? Entry{} : entries_.front();
}

}  // namespace test_support
