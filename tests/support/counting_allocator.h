// CountingAllocator: an omu::IAllocator for tests that counts what passes
// through it and can be told to fail allocations.
//
// The test owns the object (usually on its stack); AddRef/Release only count
// references, the object is never deleted through them. Blocks come from
// malloc. Alloc and growing Realloc calls count as allocations and are what
// FailNextAllocations makes fail (null result, block left valid). Free of a
// block this allocator does not hold is counted as a bad free and ignored.
// Thread-safe.
#pragma once

#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "omu/allocator.h"

namespace test_support {

class CountingAllocator : public omu::IAllocator {
 public:
  CountingAllocator() = default;
  ~CountingAllocator();
  CountingAllocator(const CountingAllocator&) = delete;
  CountingAllocator& operator=(const CountingAllocator&) = delete;

  omu::uint32 AddRef() override;
  omu::uint32 Release() override;
  omu::result_t QueryInterface(omu::uint32 iid, void** out) override;
  void* Alloc(omu::uint32 size) override;
  void* Realloc(void* p, omu::uint32 size) override;
  void Free(void* p) override;

  // The next n allocations fail.
  void FailNextAllocations(int n);

  int allocs() const;      // successful Alloc calls (and Realloc of null)
  int reallocs() const;    // successful Realloc calls that resized a block
  int frees() const;       // blocks returned (Free, and Realloc to size 0)
  int failures() const;    // allocations refused by FailNextAllocations
  int bad_frees() const;   // Free of a block not held here
  int live() const;        // blocks currently held
  std::size_t live_bytes() const;
  int refs() const;        // AddRef minus Release

 private:
  void* AllocLocked(omu::uint32 size);
  bool TakeFailureLocked();

  mutable std::mutex mutex_;
  std::unordered_map<void*, std::size_t> blocks_;
  int allocs_ = 0;
  int reallocs_ = 0;
  int frees_ = 0;
  int failures_ = 0;
  int bad_frees_ = 0;
  int fail_next_ = 0;
  int refs_ = 0;
};

}  // namespace test_support
