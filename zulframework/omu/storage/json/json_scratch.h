// services::json_detail::JsonScratch: the reader's growing byte stack, on the
// document's allocator, where the items of the containers being read are laid
// out before their container is made. Offsets stay valid across growth;
// pointers do not.
#pragma once

#include <cstddef>
#include <cstring>

#include "omu/allocator.h"
#include "omu/types/allocator_adapter.h"

namespace services {
namespace json_detail {

class JsonScratch {
 public:
  explicit JsonScratch(omu::IAllocator* allocator) noexcept : m_allocator(allocator) {}
  ~JsonScratch() { omu::detail::FreeBytes(m_allocator, m_data); }
  JsonScratch(const JsonScratch&) = delete;
  JsonScratch& operator=(const JsonScratch&) = delete;

  std::size_t Size() const noexcept { return m_size; }
  char* At(std::size_t offset) noexcept { return m_data + offset; }

  // count more bytes at the end, not initialised; throws std::bad_alloc.
  char* Grow(std::size_t count) {
    if (m_capacity - m_size < count) Reserve(count);
    char* p = m_data + m_size;
    m_size += count;
    return p;
  }
  void Append(const char* bytes, std::size_t count) {
    if (count) std::memcpy(Grow(count), bytes, count);
  }
  // REQUIRES: size <= Size().
  void Resize(std::size_t size) noexcept { m_size = size; }
  // Zeros up to the next multiple of 8.
  void Pad8() {
    const std::size_t padded = (m_size + 7) & ~std::size_t{7};
    if (padded != m_size) std::memset(Grow(padded - m_size), 0, padded - m_size);
  }

 private:
  void Reserve(std::size_t count) {
    std::size_t capacity = m_capacity ? m_capacity * 2 : 256;
    if (capacity < m_size + count) capacity = m_size + count;
    char* grown = static_cast<char*>(omu::detail::AllocateBytes(m_allocator, capacity));
    if (m_size) std::memcpy(grown, m_data, m_size);
    omu::detail::FreeBytes(m_allocator, m_data);
    m_data = grown;
    m_capacity = capacity;
  }

  omu::IAllocator* m_allocator;
  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

}  // namespace json_detail
}  // namespace services
