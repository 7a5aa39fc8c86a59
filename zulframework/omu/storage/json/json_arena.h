// services::JsonArena: the memory of one JSON document.
//
// Small pieces (containers with their items, item chunks, values that stand
// for an item) are carved from blocks the document's omu::IAllocator hands
// out, and pieces given back are kept by size for reuse; pieces above
// kLargestPooled get blocks of their own. Destroying the arena (its last
// Release) frees every block at once, so a document needs no walk over its
// values unless something in it holds memory outside the arena (NeedsWalk).
//
// Counted, not thread-safe. The top container of a document holds one
// reference, and so does every holder of one of its items (a storage node).
#pragma once

#include <cstddef>

#include "omu/allocator.h"
#include "omu/rtl/objptr.h"
#include "omu/types.h"

namespace services {

class JsonArena {
 public:
  static constexpr omu::uint32 kLargestPooled = 4096;

  // A new arena over allocator (null: the process heap) with a count of 1;
  // throws std::bad_alloc.
  static JsonArena* Create(omu::IAllocator* allocator);

  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;

  void AddRef() noexcept { ++m_refs; }
  // The last Release frees every block and the arena.
  void Release() noexcept;
  // True when this is the only reference: a Release now frees everything.
  bool Dying() const noexcept { return m_refs == 1; }

  // bytes (rounded up to 8) of 8-aligned memory; throws std::bad_alloc, also
  // for 4 GiB or more, as an omu::IAllocator would refuse them.
  void* Take(std::size_t bytes);
  // Gives back what Take(bytes) handed out (the same bytes).
  void Give(void* piece, std::size_t bytes) noexcept;

  omu::IAllocator* Allocator() const noexcept { return m_allocator.Get(); }

  // Something in the document holds memory of its own (a value stored from
  // outside, a string on the allocator): destroying it must walk its values.
  void SetNeedsWalk() noexcept { m_needsWalk = true; }
  bool NeedsWalk() const noexcept { return m_needsWalk; }

 private:
  struct Block;
  struct LargeBlock;
  static constexpr unsigned kClasses = 92;  // see ClassOf

  explicit JsonArena(omu::IAllocator* allocator) : m_allocator(allocator) {}
  ~JsonArena() = default;

  void* TakeFromNewBlock(std::size_t bytes);
  void* TakeLarge(std::size_t bytes);
  void GiveLarge(void* piece) noexcept;

  omu::objptr_t<omu::IAllocator> m_allocator;
  Block* m_blocks = nullptr;
  char* m_next = nullptr;
  char* m_end = nullptr;
  std::size_t m_nextBlockBytes = 0;
  LargeBlock* m_large = nullptr;
  void* m_free[kClasses] = {};
  omu::uint32 m_refs = 1;
  bool m_needsWalk = false;
};

}  // namespace services
