#include "json_arena.h"

#include <new>

#include "omu/alloc/alloc_size.h"
#include "omu/types/allocator_adapter.h"

namespace services {

namespace {

constexpr std::size_t kFirstBlockBytes = 4096;
constexpr std::size_t kLargestBlockBytes = 1024 * 1024;
constexpr std::size_t kSmallestClassStep = 8;
constexpr std::size_t kStepClassesUpTo = 256;
constexpr std::size_t kLargeClassStep = 64;
constexpr unsigned kStepClasses = kStepClassesUpTo / kSmallestClassStep;

std::size_t RoundUp8(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

// Pieces up to 256 bytes come in steps of 8, larger ones in steps of 64.
unsigned ClassOf(std::size_t bytes) {
  if (bytes <= kStepClassesUpTo) return static_cast<unsigned>((bytes + kSmallestClassStep - 1) / kSmallestClassStep) - 1;
  return kStepClasses + static_cast<unsigned>((bytes - kStepClassesUpTo + kLargeClassStep - 1) / kLargeClassStep) - 1;
}

std::size_t ClassBytes(unsigned index) {
  if (index < kStepClasses) return (index + 1) * kSmallestClassStep;
  return kStepClassesUpTo + (index - kStepClasses + 1) * kLargeClassStep;
}

}  // namespace

struct JsonArena::Block {
  Block* next;
  std::size_t pad;
};

struct JsonArena::LargeBlock {
  LargeBlock* prev;
  LargeBlock* next;
};

JsonArena* JsonArena::Create(omu::IAllocator* allocator) {
  void* memory = omu::detail::AllocateBytes(allocator, sizeof(JsonArena));
  return ::new (memory) JsonArena(allocator);
}

void JsonArena::Release() noexcept {
  if (--m_refs != 0) return;
  omu::IAllocator* allocator = m_allocator.Get();
  for (Block* block = m_blocks; block;) {
    Block* next = block->next;
    omu::detail::FreeBytes(allocator, block);
    block = next;
  }
  for (LargeBlock* block = m_large; block;) {
    LargeBlock* next = block->next;
    omu::detail::FreeBytes(allocator, block);
    block = next;
  }
  omu::objptr_t<omu::IAllocator> keep = std::move(m_allocator);
  this->~JsonArena();
  omu::detail::FreeBytes(keep.Get(), this);
}

void* JsonArena::Take(std::size_t bytes) {
  if (bytes == 0) bytes = kSmallestClassStep;
  if (bytes > kLargestPooled) return TakeLarge(bytes);
  const unsigned index = ClassOf(bytes);
  if (void* piece = m_free[index]) {
    m_free[index] = *static_cast<void**>(piece);
    return piece;
  }
  const std::size_t size = ClassBytes(index);
  if (static_cast<std::size_t>(m_end - m_next) < size) return TakeFromNewBlock(size);
  void* piece = m_next;
  m_next += size;
  return piece;
}

void JsonArena::Give(void* piece, std::size_t bytes) noexcept {
  if (!piece) return;
  if (bytes == 0) bytes = kSmallestClassStep;
  if (bytes > kLargestPooled) return GiveLarge(piece);
  const unsigned index = ClassOf(bytes);
  *static_cast<void**>(piece) = m_free[index];
  m_free[index] = piece;
}

void* JsonArena::TakeFromNewBlock(std::size_t bytes) {
  // The rest of the old block goes to the free lists in the largest pieces it holds.
  while (m_end - m_next >= static_cast<std::ptrdiff_t>(kSmallestClassStep)) {
    std::size_t left = static_cast<std::size_t>(m_end - m_next);
    unsigned index = ClassOf(left);
    if (ClassBytes(index) > left) --index;
    void* piece = m_next;
    m_next += ClassBytes(index);
    *static_cast<void**>(piece) = m_free[index];
    m_free[index] = piece;
  }
  std::size_t blockBytes = m_nextBlockBytes ? m_nextBlockBytes : kFirstBlockBytes;
  while (blockBytes < bytes + sizeof(Block)) blockBytes *= 2;
  void* memory = omu::detail::AllocateBytes(m_allocator.Get(), blockBytes);
  if (m_nextBlockBytes < kLargestBlockBytes) m_nextBlockBytes = blockBytes * 2;
  Block* block = static_cast<Block*>(memory);
  block->next = m_blocks;
  m_blocks = block;
  m_next = reinterpret_cast<char*>(block + 1);
  m_end = static_cast<char*>(memory) + blockBytes;
  void* piece = m_next;
  m_next += bytes;
  return piece;
}

void* JsonArena::TakeLarge(std::size_t bytes) {
  // Containers and chunks record their sizes in 32 bits; refused as an
  // IAllocator refuses them, also on the process heap.
  omu::detail::CheckedAllocSize(bytes);
  void* memory = omu::detail::AllocateBytes(m_allocator.Get(), sizeof(LargeBlock) + RoundUp8(bytes));
  LargeBlock* block = static_cast<LargeBlock*>(memory);
  block->prev = nullptr;
  block->next = m_large;
  if (m_large) m_large->prev = block;
  m_large = block;
  return block + 1;
}

void JsonArena::GiveLarge(void* piece) noexcept {
  LargeBlock* block = static_cast<LargeBlock*>(piece) - 1;
  if (block->prev) {
    block->prev->next = block->next;
  } else {
    m_large = block->next;
  }
  if (block->next) block->next->prev = block->prev;
  omu::detail::FreeBytes(m_allocator.Get(), block);
}

}  // namespace services
