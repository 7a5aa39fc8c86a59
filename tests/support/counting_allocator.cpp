/*
 * Hands out malloc blocks and keeps a map from each address to its requested size, which decides
 * whether a later Realloc or Free is honoured. Alloc and Realloc of null share AllocLocked; it and
 * a growing Realloc ask TakeFailureLocked whether to refuse. One non-recursive mutex guards the
 * map, the counters and the reference count, so the Locked helpers expect their caller to hold it.
 */
#include "support/counting_allocator.h"

#include <cstdlib>

#include "omu/result_codes.h"

namespace test_support {

CountingAllocator::~CountingAllocator() {
  // Blocks still held go back to malloc here without counting as frees.
  for (auto& block : blocks_) std::free(block.first);
}

omu::uint32 CountingAllocator::AddRef() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<omu::uint32>(++refs_);
}

omu::uint32 CountingAllocator::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<omu::uint32>(--refs_);
}

omu::result_t CountingAllocator::QueryInterface(omu::uint32 iid, void** out) {
  if (iid == 0 || iid == OMU_UUID_OF(omu::IAllocator)) {
    *out = static_cast<omu::IAllocator*>(this);
    // AddRef locks mutex_ itself, so this method must not hold it.
    AddRef();
    return omu::sOk;
  }
  *out = nullptr;
  return omu::errNoInterface;
}

bool CountingAllocator::TakeFailureLocked() {
  if (fail_next_ == 0) return false;
  --fail_next_;
  ++failures_;
  return true;
}

void* CountingAllocator::AllocLocked(omu::uint32 size) {
  if (TakeFailureLocked()) return nullptr;
  // malloc(0) may return null, which would read as a failure, so a zero size asks for one byte;
  // the map still records 0.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) return nullptr;
  blocks_[p] = size;
  ++allocs_;
  return p;
}

void* CountingAllocator::Alloc(omu::uint32 size) {
  std::lock_guard<std::mutex> lock(mutex_);
  return AllocLocked(size);
}

void* CountingAllocator::Realloc(void* p, omu::uint32 size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!p) return AllocLocked(size);
  auto it = blocks_.find(p);
  if (it == blocks_.end()) {
    ++bad_frees_;
    return nullptr;
  }
  if (size == 0) {
    blocks_.erase(it);
    std::free(p);
    ++frees_;
    return nullptr;
  }
  // Only growth uses up an armed failure: for a block of 16, a Realloc to 32 can be refused, one
  // to 8 cannot.
  if (size > it->second && TakeFailureLocked()) return nullptr;
  void* moved = std::realloc(p, size);
  if (!moved) return nullptr;
  // The old entry goes first: realloc may return the same address, and erasing afterwards would
  // drop the record of the live block.
  blocks_.erase(it);
  blocks_[moved] = size;
  ++reallocs_;
  return moved;
}

void CountingAllocator::Free(void* p) {
  if (!p) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = blocks_.find(p);
  if (it == blocks_.end()) {
    ++bad_frees_;
    return;
  }
  blocks_.erase(it);
  std::free(p);
  ++frees_;
}

void CountingAllocator::FailNextAllocations(int n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces what is left of an earlier count, so 0 cancels pending failures.
  fail_next_ = n;
}

int CountingAllocator::allocs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allocs_;
}

int CountingAllocator::reallocs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reallocs_;
}

int CountingAllocator::frees() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frees_;
}

int CountingAllocator::failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

int CountingAllocator::bad_frees() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bad_frees_;
}

int CountingAllocator::live() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(blocks_.size());
}

std::size_t CountingAllocator::live_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t total = 0;
  for (const auto& block : blocks_) total += block.second;
  return total;
}

int CountingAllocator::refs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refs_;
}

}  // namespace test_support
