// omu::types::vector_t<T>: the framework's vector, taking its storage from an
// omu::Allocator (an omu::IAllocator or the process heap).
//
// The vector owns its elements, its storage and one reference to its allocator.
// Growth makes room for max(2 x size, size + count) elements. Inserting is
// strongly exception-safe: a copy that throws while elements are constructed
// into raw storage destroys what was built and rethrows, and the vector keeps its
// old content (moves are expected not to throw; element types without a
// non-throwing move are copied when storage is replaced). Assignment copies the
// source (with the source's allocator) and swaps, so afterwards the target uses
// the source's allocator.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "omu/types/allocator_adapter.h"

namespace omu {
namespace types {

template <class T>
class vector_t {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using allocator_type = Allocator<T>;
  using pointer = T*;
  using const_pointer = const T*;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  vector_t() noexcept = default;
  explicit vector_t(const allocator_type& allocator) noexcept : allocator_(allocator) {}
  // count value-initialised elements (zero bytes for byte vectors) in storage of
  // exactly count elements.
  explicit vector_t(size_type count, const allocator_type& allocator = allocator_type())
      : allocator_(allocator) {
    if (count == 0) return;
    Storage fresh(allocator_, count);
    std::uninitialized_value_construct_n(fresh.begin, count);
    Adopt(fresh, count);
  }
  vector_t(std::initializer_list<T> items, const allocator_type& allocator = allocator_type())
      : allocator_(allocator) {
    CopyFrom(items.begin(), items.end());
  }
  // Shares other's allocator; storage of exactly other's size.
  vector_t(const vector_t& other) : allocator_(other.allocator_) {
    CopyFrom(other.begin_, other.end_);
  }
  vector_t(vector_t&& other) noexcept : allocator_(other.allocator_) { swap(other); }
  ~vector_t() { Release(); }

  // Copy (or move) then swap: the old content goes with the argument.
  vector_t& operator=(vector_t other) noexcept {
    swap(other);
    return *this;
  }

  void swap(vector_t& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(capacity_end_, other.capacity_end_);
    allocator_.swap(other.allocator_);
  }

  // count copies of value before pos; returns the first inserted element.
  iterator insert(const_iterator pos, size_type count, const T& value) {
    return InsertWith(pos, count,
                      [&value](T* at, size_type n) { std::uninitialized_fill_n(at, n, value); });
  }
  iterator insert(const_iterator pos, const T& value) { return insert(pos, 1, value); }
  iterator insert(const_iterator pos, T&& value) {
    return InsertWith(pos, 1, [&value](T* at, size_type) { ::new (static_cast<void*>(at)) T(std::move(value)); });
  }
  // Copies of [first, last) before pos; the range may lie in this vector.
  template <class It, class = std::enable_if_t<!std::is_integral<It>::value>>
  iterator insert(const_iterator pos, It first, It last) {
    const size_type count = static_cast<size_type>(std::distance(first, last));
    return InsertWith(pos, count, [first, last](T* at, size_type) { std::uninitialized_copy(first, last, at); });
  }
  void append(size_type count, const T& value) { insert(end_, count, value); }
  void push_back(const T& value) { insert(end_, 1, value); }
  void push_back(T&& value) { insert(end_, std::move(value)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    T* at = InsertWith(end_, 1, [&args...](T* where, size_type) {
      ::new (static_cast<void*>(where)) T(std::forward<Args>(args)...);
    });
    return *at;
  }
  void pop_back() noexcept {
    --end_;
    end_->~T();
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    T* from = const_cast<T*>(first);
    T* to = const_cast<T*>(last);
    if (from != to) {
      T* newEnd = std::move(to, end_, from);
      std::destroy(newEnd, end_);
      end_ = newEnd;
    }
    return from;
  }

  // Shrinking destroys the elements from n on; growing appends value-initialised
  // elements through the growth rule.
  void resize(size_type n) {
    const size_type current = size();
    if (n <= current) {
      erase(begin_ + n, end_);
      return;
    }
    InsertWith(end_, n - current,
               [](T* at, size_type count) { std::uninitialized_value_construct_n(at, count); });
  }
  void resize(size_type n, const T& value) {
    const size_type current = size();
    if (n <= current) {
      erase(begin_ + n, end_);
    } else {
      insert(end_, n - current, value);
    }
  }

  // Replaces the content with [first, last): in place when it fits the
  // capacity, else in new storage of exactly the new size.
  template <class It, class = std::enable_if_t<!std::is_integral<It>::value>>
  void assign(It first, It last) {
    const size_type n = static_cast<size_type>(std::distance(first, last));
    if (n > capacity()) {
      vector_t fresh(allocator_);
      fresh.CopyFrom(first, last);
      swap(fresh);
      return;
    }
    const size_type current = size();
    if (n <= current) {
      T* newEnd = std::copy(first, last, begin_);
      std::destroy(newEnd, end_);
      end_ = newEnd;
    } else {
      It mid = std::next(first, static_cast<difference_type>(current));
      std::copy(first, mid, begin_);
      end_ = std::uninitialized_copy(mid, last, end_);
    }
  }
  // Storage for at least n elements; content kept.
  void reserve(size_type n) {
    if (n <= capacity()) return;
    Storage fresh(allocator_, n);
    Relocate(begin_, end_, fresh.begin);
    Adopt(fresh, size());
  }
  void clear() noexcept {
    std::destroy(begin_, end_);
    end_ = begin_;
  }

  size_type size() const noexcept { return static_cast<size_type>(end_ - begin_); }
  size_type capacity() const noexcept { return static_cast<size_type>(capacity_end_ - begin_); }
  bool empty() const noexcept { return begin_ == end_; }
  T* data() noexcept { return begin_; }
  const T* data() const noexcept { return begin_; }
  iterator begin() noexcept { return begin_; }
  iterator end() noexcept { return end_; }
  const_iterator begin() const noexcept { return begin_; }
  const_iterator end() const noexcept { return end_; }
  T& operator[](size_type i) noexcept { return begin_[i]; }
  const T& operator[](size_type i) const noexcept { return begin_[i]; }
  T& front() noexcept { return *begin_; }
  const T& front() const noexcept { return *begin_; }
  T& back() noexcept { return end_[-1]; }
  const T& back() const noexcept { return end_[-1]; }
  const allocator_type& get_allocator() const noexcept { return allocator_; }

  friend bool operator==(const vector_t& a, const vector_t& b) {
    return a.size() == b.size() && std::equal(a.begin_, a.end_, b.begin_);
  }
  friend bool operator!=(const vector_t& a, const vector_t& b) { return !(a == b); }

 private:
  // Raw storage for capacity elements, freed unless handed to the vector.
  struct Storage {
    Storage(allocator_type& allocator, size_type capacity)
        : allocator(allocator), begin(allocator.allocate(capacity)), capacity(capacity) {}
    ~Storage() {
      if (begin) allocator.deallocate(begin);
    }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    allocator_type& allocator;
    T* begin;
    size_type capacity;
  };

  // Destroys [first, last) unless dismissed.
  struct ConstructedRange {
    ~ConstructedRange() { std::destroy(first, last); }
    void Dismiss() noexcept { first = last = nullptr; }

    T* first;
    T* last;
  };

  // Moves [first, last) into raw storage at out when moving cannot throw,
  // copies otherwise; on an exception nothing is left constructed at out.
  static T* Relocate(T* first, T* last, T* out) {
    if constexpr (std::is_nothrow_move_constructible<T>::value || !std::is_copy_constructible<T>::value) {
      return std::uninitialized_move(first, last, out);
    } else {
      return std::uninitialized_copy(first, last, out);
    }
  }

  // Destroys the old content, frees the old storage and takes over fresh,
  // which holds size constructed elements.
  void Adopt(Storage& fresh, size_type size) noexcept {
    Release();
    begin_ = fresh.begin;
    end_ = fresh.begin + size;
    capacity_end_ = fresh.begin + fresh.capacity;
    fresh.begin = nullptr;
  }
  void Release() noexcept {
    std::destroy(begin_, end_);
    if (begin_) allocator_.deallocate(begin_);
    begin_ = end_ = capacity_end_ = nullptr;
  }

  template <class It>
  void CopyFrom(It first, It last) {
    const size_type n = static_cast<size_type>(std::distance(first, last));
    if (n == 0) return;
    Storage fresh(allocator_, n);
    std::uninitialized_copy(first, last, fresh.begin);
    Adopt(fresh, n);
  }

  // max(2 x size, size + count); sizes that cannot be represented fail as
  // allocation failures.
  size_type GrownCapacity(size_type count) const {
    const size_type current = size();
    const size_type limit = static_cast<size_type>(-1) / sizeof(T);
    if (count > limit - current) throw std::bad_alloc();
    return std::max(current > limit / 2 ? limit : 2 * current, current + count);
  }

  // Inserts count elements before pos, built in raw storage by
  // construct(at, count), which must leave nothing constructed when it throws.
  template <class Construct>
  T* InsertWith(const_iterator pos, size_type count, Construct construct) {
    const size_type offset = static_cast<size_type>(pos - begin_);
    if (count == 0) return begin_ + offset;
    if (count <= static_cast<size_type>(capacity_end_ - end_)) {
      // Build the new elements behind the end, then rotate them into place.
      construct(end_, count);
      T* oldEnd = end_;
      end_ += count;
      std::rotate(begin_ + offset, oldEnd, end_);
      return begin_ + offset;
    }
    const size_type current = size();
    Storage fresh(allocator_, GrownCapacity(count));
    T* at = fresh.begin + offset;
    construct(at, count);
    ConstructedRange inserted{at, at + count};
    Relocate(begin_, begin_ + offset, fresh.begin);
    ConstructedRange before{fresh.begin, at};
    Relocate(begin_ + offset, end_, at + count);
    before.Dismiss();
    inserted.Dismiss();
    Adopt(fresh, current + count);
    return at;
  }

  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* capacity_end_ = nullptr;
  allocator_type allocator_;
};

template <class T>
void swap(vector_t<T>& a, vector_t<T>& b) noexcept {
  a.swap(b);
}

}  // namespace types
}  // namespace omu
