/*
 * Hands out message buffers and passes finished messages to the current channel. A caller gets a
 * buffer from GetMessageBuffer, may enlarge it there, and gives it up with CommitMessage, which
 * frees it whether or not the message was written. The level travels in a header just before the
 * buffer. CompleteConstruction creates the lock and must succeed before the methods that take it
 * are used.
 */
#include "omu/tracer/tracer_impl.h"

#include <cstring>
#include <limits>

#include "local_clock.h"
#include "process_id.h"
#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"
#include "win32/thread.h"

namespace omu {
namespace tracer {
namespace {

// Every message block starts with the level of its message.
constexpr std::size_t kHeaderSize = sizeof(int32);
static_assert(kHeaderSize == 4, "the block header is one 32-bit level");

// Valid only for pointers that GetMessageBuffer handed out; any other pointer has no header in
// front of it.
char* BlockOf(const char* buffer) { return const_cast<char*>(buffer) - kHeaderSize; }

}  // namespace

// Detach passes the allocator's reference to this object, and the destructor releases it.
TracerImpl::TracerImpl(IServiceLocator* locator)
    : ObjectRootEx(locator), allocator_(GetAllocator().Detach()) {}

TracerImpl::~TracerImpl() {
  if (IChannel* channel = channel_.exchange(nullptr)) channel->Release();
  allocator_->Release();
}

result_t TracerImpl::CompleteConstruction() { return lock_.Create(); }

result_t TracerImpl::GetMessageBuffer(int level, char** buffer, std::size_t size) {
  if (!buffer) return errInvalidArgument;
  // The allocator takes 32-bit sizes; the header must fit as well.
  if (size > std::numeric_limits<uint32>::max() - kHeaderSize) return errOutOfMemory;
  const uint32 blockSize = static_cast<uint32>(size + kHeaderSize);
  // Enlarging skips the level check and ignores the level argument: the message was accepted
  // earlier and its header already holds its level. When it fails, the caller's pointer is left
  // unchanged.
  if (*buffer) {
    void* grown = allocator_->Realloc(BlockOf(*buffer), blockSize);
    if (!grown) return errOutOfMemory;
    *buffer = static_cast<char*>(grown) + kHeaderSize;
    return sOk;
  }
  // This check takes no lock, so the channel may be gone by the time of the commit, which tests
  // again. Levels compare as unsigned: with a maximum of 300, levels 0 to 300 pass and -1 is
  // refused, while a maximum of -1 lets every level through.
  if (!channel_.load(std::memory_order_acquire) ||
      static_cast<uint32>(level) > static_cast<uint32>(maxLevel_.load(std::memory_order_relaxed))) {
    return errNotMatched;
  }
  void* block = allocator_->Alloc(blockSize);
  if (!block) return errOutOfMemory;
  const int32 stored = level;
  std::memcpy(block, &stored, kHeaderSize);
  *buffer = static_cast<char*>(block) + kHeaderSize;
  return sOk;
}

result_t TracerImpl::CommitMessage(const char* buffer, std::size_t length) {
  if (!buffer) return errInvalidArgument;
  objptr_t<IChannel> channel;
  // The lock keeps SetChannel from releasing the channel between the load and
  // the AddRef.
  const result_t locked = lock_.LockShared();
  if (Failed(locked)) {
    allocator_->Free(BlockOf(buffer));
    return locked;
  }
  channel = channel_.load(std::memory_order_acquire);
  lock_.Unlock();
  if (!channel) {
    allocator_->Free(BlockOf(buffer));
    return sFalse;
  }
  if (length == static_cast<std::size_t>(-1)) length = std::strlen(buffer);
  int32 level;
  std::memcpy(&level, BlockOf(buffer), kHeaderSize);
  TraceEntry entry;
  // The entry points into the block, which is freed right after Write, so a channel must copy
  // whatever it keeps.
  entry.message = {buffer, buffer + length};
  entry.prefix = {nullptr, nullptr};
  entry.text = entry.message;
  entry.component = {nullptr, nullptr};
  entry.threadId = GetCurrentThreadId();
  entry.extraValue = 0;
  entry.time = SystemTimeNow();
  entry.level = level;
  entry.processId = CurrentProcessId();
  // The lock is already left here; the local reference keeps the channel alive even if SetChannel
  // replaces it meanwhile.
  const result_t result = channel->Write(entry);
  allocator_->Free(BlockOf(buffer));
  return result;
}

// The old channel is released after the lock is left: its destruction may
// trace through this tracer.
result_t TracerImpl::SetChannel(IChannel* channel) {
  const result_t locked = lock_.LockExclusive();
  if (Failed(locked)) return locked;
  // The reference is taken before the channel is published, and before the old one is released, so
  // setting the same channel again does not destroy it.
  if (channel) channel->AddRef();
  IChannel* old = channel_.exchange(channel, std::memory_order_acq_rel);
  lock_.Unlock();
  if (old) old->Release();
  return sOk;
}

result_t TracerImpl::GetChannel(IChannel** channel) {
  if (!channel) return errInvalidArgument;
  const result_t locked = lock_.LockShared();
  if (Failed(locked)) return locked;
  IChannel* current = channel_.load(std::memory_order_acquire);
  // The caller receives its own reference and must release it; with no channel set it gets null
  // and sOk.
  if (current) current->AddRef();
  lock_.Unlock();
  *channel = current;
  return sOk;
}

result_t TracerImpl::SetMaxLevel(int level) {
  const result_t locked = lock_.LockExclusive();
  if (Failed(locked)) return locked;
  // GetMessageBuffer reads the level without the lock, so a message on another thread may still be
  // judged by the old one.
  maxLevel_.store(level, std::memory_order_relaxed);
  lock_.Unlock();
  return sOk;
}

result_t TracerImpl::GetMaxLevel(int* level) {
  if (!level) return errInvalidArgument;
  const result_t locked = lock_.LockShared();
  if (Failed(locked)) return locked;
  *level = maxLevel_.load(std::memory_order_relaxed);
  lock_.Unlock();
  return sOk;
}

}  // namespace tracer
}  // namespace omu
