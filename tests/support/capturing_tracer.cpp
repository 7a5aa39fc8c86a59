/*
 * Stands in for a tracer: it hands out message buffers, lets them grow and keeps the committed
 * texts for a test to read. A message starts in GetMessageBuffer, stays in pending_ under its
 * address, and moves to messages_ when CommitMessage takes the buffer back and frees it. One mutex
 * guards all of this state, while the reference count is atomic and needs no lock.
 */
#include "support/capturing_tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "omu/result_codes.h"

namespace test_support {

CapturingTracer::~CapturingTracer() {
  // Buffers that were handed out but never committed still belong to the tracer.
  for (auto& entry : pending_) std::free(entry.first);
}

omu::uint32 CapturingTracer::AddRef() { return static_cast<omu::uint32>(++references_ + 1); }

omu::uint32 CapturingTracer::Release() { return static_cast<omu::uint32>(--references_ + 1); }

omu::result_t CapturingTracer::QueryInterface(omu::uint32 iid, void** out) {
  if (!out) return omu::errInvalidArgument;
  if (iid == OMU_UUID_OF(omu::IObject) || iid == OMU_UUID_OF(omu::ITracer)) {
    AddRef();
    *out = static_cast<omu::ITracer*>(this);
    return omu::sOk;
  }
  *out = nullptr;
  return omu::errNoInterface;
}

omu::result_t CapturingTracer::GetMessageBuffer(int level, char** buffer, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Filled in before any decision, so refused calls are recorded as well, with the incoming
  // pointer kept before *buffer may change.
  BufferRequest request{level, size, buffer ? *buffer : nullptr, nullptr, omu::sOk};
  if (!buffer) {
    request.result = omu::errInvalidArgument;
  } else if (!*buffer) {
    // The level is checked only for a new message. Refusal is reported as sFalse and leaves
    // *buffer null.
    if (level > maxLevel_) {
      // malloc(0) may return null, which would look like lack of memory, so size 0 allocates one
      // byte while the recorded size stays 0.
      request.result = omu::sFalse;
    } else if (char* fresh = static_cast<char*>(std::malloc(size ? size : 1))) {
      pending_[fresh] = Pending{level, size};
      *buffer = fresh;
    } else {
      request.result = omu::errOutOfMemory;
    }
  } else {
    auto it = pending_.find(*buffer);
    if (it == pending_.end()) {
      // A size no larger than the present one falls through with sOk and the buffer unchanged,
      // even when enlargement is refused.
      request.result = omu::errInvalidArgument;
    } else if (size > it->second.size) {
      if (refuseEnlargement_) {
        request.result = omu::errOutOfSpace;
      } else if (char* grown = static_cast<char*>(std::realloc(it->first, size))) {
        // realloc may move the block, so the map key has to be replaced. The level is copied out
        // first because erase invalidates the iterator. If realloc fails, the old block and its
        // entry both stay valid.
        const Pending grownEntry{it->second.level, size};
        pending_.erase(it);
        pending_[grown] = grownEntry;
        *buffer = grown;
      } else {
        request.result = omu::errOutOfMemory;
      }
    }
  }
  request.bufferOut = buffer ? *buffer : nullptr;
  requests_.push_back(request);
  return request.result;
}

omu::result_t CapturingTracer::CommitMessage(const char* buffer, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the lookup, so CommitCalls includes commits of unknown buffers.
  ++commits_;
  auto it = pending_.find(const_cast<char*>(buffer));
  if (it == pending_.end()) {
    ADD_FAILURE() << "CommitMessage of a buffer this tracer did not hand out";
    return omu::errInvalidArgument;
  }
  // A length of -1 asks for the text up to its terminator. The search ends at the buffer size, so
  // a missing terminator does not lead past the block.
  if (length == static_cast<std::size_t>(-1)) length = strnlen(buffer, it->second.size);
  EXPECT_LE(length, it->second.size) << "message longer than its buffer";
  // The length is capped because the check above does not stop the test: 20 bytes claimed for a
  // buffer of 16 are copied as 16.
  messages_.push_back(Message{it->second.level, std::string(buffer, std::min(length, it->second.size))});
  std::free(it->first);
  pending_.erase(it);
  return omu::sOk;
}

void CapturingTracer::SetMaxLevel(int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxLevel_ = level;
}

void CapturingTracer::SetRefuseEnlargement(bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuseEnlargement_ = refuse;
}

std::vector<CapturingTracer::Message> CapturingTracer::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<std::string> CapturingTracer::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const Message& m : messages_) texts.push_back(m.text);
  return texts;
}

std::string CapturingTracer::SingleText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(messages_.size(), 1u) << "expected exactly one committed message";
  return messages_.empty() ? std::string() : messages_.back().text;
}

bool CapturingTracer::HasMessageContaining(const std::string& part) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Message& m : messages_) {
    if (m.text.find(part) != std::string::npos) return true;
  }
  return false;
}

std::vector<CapturingTracer::BufferRequest> CapturingTracer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t CapturingTracer::GetMessageBufferCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

std::size_t CapturingTracer::CommitCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commits_;
}

void CapturingTracer::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
  requests_.clear();
  // Pending buffers, the level limit and the refusal switch are kept, so a buffer handed out
  // before Clear can still be committed after it.
  commits_ = 0;
}

}  // namespace test_support
