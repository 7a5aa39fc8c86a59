// omu::Allocator<T>: the allocator of the framework's strings and vectors.
//
// It holds one owning reference to an omu::IAllocator, or null, in which case
// memory comes from the process heap. Copies share (AddRef) the same
// IAllocator; two allocators are equal when they hold the same pointer (two
// null ones are equal). allocate throws std::bad_alloc when the block cannot be
// had, also when n * sizeof(T) overflows or does not fit the 32-bit sizes of
// IAllocator.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "omu/allocator.h"
#include "omu/rtl/objptr.h"

namespace omu {

namespace detail {

// bytes from allocator (or from the process heap when null); throws
// std::bad_alloc on failure. A zero-byte request still yields a block.
void* AllocateBytes(IAllocator* allocator, std::size_t bytes);
// Gives p back to where AllocateBytes took it; null p does nothing.
void FreeBytes(IAllocator* allocator, void* p) noexcept;

}  // namespace detail

template <class T>
class Allocator {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  template <class U>
  struct rebind {
    using other = Allocator<U>;
  };

  // The process heap.
  Allocator() noexcept = default;
  // Takes a reference on allocator (null: the process heap).
  explicit Allocator(IAllocator* allocator) noexcept : allocator_(allocator) {}
  explicit Allocator(objptr_t<IAllocator> allocator) noexcept : allocator_(std::move(allocator)) {}
  template <class U>
  Allocator(const Allocator<U>& other) noexcept : allocator_(other.GetAllocator()) {}

  T* allocate(size_type n) {
    if (n > static_cast<size_type>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(detail::AllocateBytes(allocator_.Get(), n * sizeof(T)));
  }
  void deallocate(T* p, size_type = 0) noexcept { detail::FreeBytes(allocator_.Get(), p); }

  // The IAllocator in use, not AddRef'd; null means the process heap.
  IAllocator* GetAllocator() const noexcept { return allocator_.Get(); }

  void swap(Allocator& other) noexcept { allocator_.swap(other.allocator_); }

  template <class U>
  friend bool operator==(const Allocator& a, const Allocator<U>& b) noexcept {
    return a.GetAllocator() == b.GetAllocator();
  }
  template <class U>
  friend bool operator!=(const Allocator& a, const Allocator<U>& b) noexcept {
    return !(a == b);
  }

 private:
  objptr_t<IAllocator> allocator_;
};

}  // namespace omu
