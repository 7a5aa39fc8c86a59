// omu::types::basic_string_t<C>: the framework's zero-terminated string of narrow
// (char) or UTF-16 (char16_t) characters.
//
// Up to 15 narrow or 7 UTF-16 characters live in a 16-byte inline buffer; longer
// content lives in a heap buffer of capacity + 1 characters taken from the
// string's omu::Allocator. The string owns its buffer and one reference to its
// allocator. Growth at least doubles the capacity. A request that would reach
// kSizeLimit characters throws std::length_error; allocation failure throws
// std::bad_alloc and leaves the content as it was.
//
// resize_extra_at is the primitive of whole-content replacement: it may drop the
// old characters, and its caller overwrites all of them right after.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "omu/types.h"
#include "omu/types/allocator_adapter.h"

namespace omu {
namespace types {

template <class C>
class basic_string_t {
  static_assert(std::is_same<C, char>::value || std::is_same<C, char16_t>::value,
                "basic_string_t holds narrow or UTF-16 characters");
  using Traits = std::char_traits<C>;
  // Iterator types accepted by the range forms of append and assign.
  template <class It>
  using RangeIterator = std::enable_if_t<!std::is_integral<It>::value &&
                                         std::is_convertible<decltype(*std::declval<It>()), C>::value>;

 public:
  using value_type = C;
  using traits_type = Traits;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using allocator_type = Allocator<C>;
  using pointer = C*;
  using const_pointer = const C*;
  using reference = C&;
  using const_reference = const C&;
  using iterator = C*;
  using const_iterator = const C*;

  static constexpr size_type kInlineCapacity = 16 / sizeof(C) - 1;
  // A size or capacity request reaching this many characters throws.
  static constexpr size_type kSizeLimit = sizeof(C) == 1 ? 0xFFFFFFFEu : 0x7FFFFFFFu;
  static constexpr size_type kMaxSize = kSizeLimit - 1;

  basic_string_t() noexcept { InitInline(); }
  explicit basic_string_t(const allocator_type& allocator) noexcept : allocator_(allocator) {
    InitInline();
  }
  // A copy of the zero-terminated s; null gives an empty string.
  basic_string_t(const C* s, const allocator_type& allocator = allocator_type())
      : allocator_(allocator) {
    InitInline();
    if (s) append(s, Traits::length(s));
  }
  basic_string_t(const C* p, size_type n, const allocator_type& allocator = allocator_type())
      : allocator_(allocator) {
    InitInline();
    append(p, n);
  }
  // count copies of ch.
  basic_string_t(size_type count, C ch, const allocator_type& allocator = allocator_type())
      : allocator_(allocator) {
    InitInline();
    if (count > kSizeLimit) throw std::length_error("omu::basic_string_t fill constructor");
    append(count, ch);
  }
  // Empty, with room for capacity characters (a heap buffer of exactly
  // capacity + 1 when it exceeds the inline buffer).
  basic_string_t(const allocator_type& allocator, size_type capacity) : allocator_(allocator) {
    InitInline();
    if (capacity <= kInlineCapacity) return;
    if (capacity >= kSizeLimit) throw std::length_error("omu::basic_string_t::reserve_extra()");
    data_ = allocator_.allocate(capacity + 1);
    data_[0] = C();
    capacity_ = static_cast<uint32>(capacity);
  }
  // Shares other's allocator; a copy that fits stays inline, a longer one gets
  // the capacity of the growth rule.
  basic_string_t(const basic_string_t& other) : allocator_(other.allocator_) {
    InitInline();
    append(other.data_, other.size_);
  }
  basic_string_t(basic_string_t&& other) noexcept : allocator_(other.allocator_) {
    InitInline();
    swap(other);
  }
  ~basic_string_t() { FreeBuffer(HeapBuffer()); }

  // With equal allocators the characters are copied and this keeps its
  // allocator; otherwise this becomes a copy of other with other's allocator.
  basic_string_t& operator=(const basic_string_t& other) {
    if (this == &other) return *this;
    if (allocator_ == other.allocator_) {
      ReplaceWith(other.data_, other.size_);
    } else {
      basic_string_t copy(other);
      swap(copy);
    }
    return *this;
  }
  basic_string_t& operator=(basic_string_t&& other) noexcept {
    swap(other);
    return *this;
  }
  basic_string_t& operator=(const C* s) { return assign(s); }

  // Exchanges allocators, sizes, capacities and contents; heap buffers change
  // owner by pointer, inline contents are copied, so each string keeps pointing
  // at its own inline buffer or at a heap buffer.
  void swap(basic_string_t& other) noexcept {
    allocator_.swap(other.allocator_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    const bool mineOnHeap = IsOnHeap();
    const bool theirsOnHeap = other.IsOnHeap();
    if (mineOnHeap && theirsOnHeap) {
      std::swap(data_, other.data_);
    } else if (mineOnHeap) {
      Traits::copy(inline_, other.inline_, kInlineCapacity + 1);
      other.data_ = data_;
      data_ = inline_;
    } else if (theirsOnHeap) {
      Traits::copy(other.inline_, inline_, kInlineCapacity + 1);
      data_ = other.data_;
      other.data_ = other.inline_;
    } else {
      std::swap(inline_, other.inline_);
    }
  }

  // Appends n characters from p; p may point into this string.
  basic_string_t& append(const C* p, size_type n) {
    BufferHolder old(*this, GrowKeeping(n));
    Traits::move(data_ + size_, p, n);
    SetSize(size_ + n);
    return *this;
  }
  template <class It, class = RangeIterator<It>>
  basic_string_t& append(It first, It last) {
    const size_type n = static_cast<size_type>(std::distance(first, last));
    BufferHolder old(*this, GrowKeeping(n));
    std::copy(first, last, data_ + size_);
    SetSize(size_ + n);
    return *this;
  }
  basic_string_t& append(const C* s) { return s ? append(s, Traits::length(s)) : *this; }
  basic_string_t& append(const basic_string_t& s) { return append(s.data_, s.size_); }
  basic_string_t& append(size_type count, C ch) {
    reserve_extra(count);
    Traits::assign(data_ + size_, count, ch);
    SetSize(size_ + count);
    return *this;
  }
  void push_back(C ch) { append(1, ch); }
  basic_string_t& operator+=(const basic_string_t& s) { return append(s); }
  basic_string_t& operator+=(const C* s) { return append(s); }
  basic_string_t& operator+=(C ch) { return append(1, ch); }

  // Replaces the whole content; p may point into this string.
  basic_string_t& assign(const C* p, size_type n) {
    ReplaceWith(p, n);
    return *this;
  }
  template <class It, class = RangeIterator<It>>
  basic_string_t& assign(It first, It last) {
    if constexpr (std::is_pointer<It>::value) {
      return assign(&*first, static_cast<size_type>(last - first));
    } else {
      basic_string_t copy(allocator_);
      copy.append(first, last);
      return assign(copy.data_, copy.size_);
    }
  }
  // Null gives an empty string.
  basic_string_t& assign(const C* s) { return assign(s, s ? Traits::length(s) : 0); }
  basic_string_t& assign(const basic_string_t& s) { return *this = s; }

  // Growing keeps the content and fills with ch; shrinking lowers the size.
  void resize(size_type n, C ch = C()) {
    if (n > size_) {
      append(n - size_, ch);
    } else {
      SetSize(n);
    }
  }
  // Room for n more characters, content kept.
  void reserve_extra(size_type n) { FreeBuffer(GrowKeeping(n)); }
  // Room for n characters in all, content kept.
  void reserve(size_type n) {
    if (n > size_) reserve_extra(n - size_);
  }
  // Sets the size to n with a terminator at n. Up to the capacity the content is
  // kept; beyond it a new buffer replaces the old one WITHOUT copying, and the
  // caller must write all n characters.
  void resize_extra_at(size_type n) {
    if (n > capacity_) {
      if (n >= kSizeLimit) throw std::length_error("omu::basic_string_t::resize_extra_at");
      const size_type capacity = GrownCapacity(n);
      C* fresh = allocator_.allocate(capacity + 1);
      FreeBuffer(HeapBuffer());
      data_ = fresh;
      capacity_ = static_cast<uint32>(capacity);
    }
    SetSize(n);
  }
  void clear() noexcept { SetSize(0); }

  const C* c_str() const noexcept { return data_; }
  const C* data() const noexcept { return data_; }
  C* data() noexcept { return data_; }
  size_type size() const noexcept { return size_; }
  size_type length() const noexcept { return size_; }
  size_type capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  static constexpr size_type max_size() noexcept { return kMaxSize; }
  const allocator_type& get_allocator() const noexcept { return allocator_; }

  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  C& operator[](size_type i) noexcept { return data_[i]; }
  const C& operator[](size_type i) const noexcept { return data_[i]; }
  C& back() noexcept { return data_[size_ - 1]; }
  const C& back() const noexcept { return data_[size_ - 1]; }

  // Negative, zero or positive as this sorts before, with or after p[0..n).
  int compare(const C* p, size_type n) const noexcept {
    const int r = Traits::compare(data_, p, std::min<size_type>(size_, n));
    if (r != 0) return r;
    return size_ < n ? -1 : (size_ > n ? 1 : 0);
  }
  int compare(const basic_string_t& s) const noexcept { return compare(s.data_, s.size_); }
  int compare(const C* s) const noexcept { return compare(s, s ? Traits::length(s) : 0); }

  friend bool operator==(const basic_string_t& a, const basic_string_t& b) noexcept {
    return a.size_ == b.size_ && a.compare(b) == 0;
  }
  friend bool operator!=(const basic_string_t& a, const basic_string_t& b) noexcept {
    return !(a == b);
  }
  friend bool operator<(const basic_string_t& a, const basic_string_t& b) noexcept {
    return a.compare(b) < 0;
  }
  friend bool operator==(const basic_string_t& a, const C* b) noexcept { return a.compare(b) == 0; }
  friend bool operator!=(const basic_string_t& a, const C* b) noexcept { return !(a == b); }

 private:
  // Frees a replaced heap buffer when the operation that still reads from it ends.
  class BufferHolder {
   public:
    BufferHolder(basic_string_t& owner, C* buffer) noexcept : owner_(owner), buffer_(buffer) {}
    ~BufferHolder() { owner_.FreeBuffer(buffer_); }
    BufferHolder(const BufferHolder&) = delete;
    BufferHolder& operator=(const BufferHolder&) = delete;

   private:
    basic_string_t& owner_;
    C* buffer_;
  };

  void InitInline() noexcept {
    inline_[0] = C();
    data_ = inline_;
    size_ = 0;
    capacity_ = static_cast<uint32>(kInlineCapacity);
  }
  bool IsOnHeap() const noexcept { return data_ != inline_; }
  C* HeapBuffer() const noexcept { return IsOnHeap() ? data_ : nullptr; }
  void FreeBuffer(C* buffer) noexcept {
    if (buffer) allocator_.deallocate(buffer);
  }
  void SetSize(size_type n) noexcept {
    size_ = static_cast<uint32>(n);
    data_[n] = C();
  }
  // max(needed, 2 x capacity), never beyond the largest size.
  size_type GrownCapacity(size_type needed) const noexcept {
    return std::max(needed, std::min<size_type>(size_type(capacity_) * 2, kMaxSize));
  }

  // Makes room for n more characters, keeping the content. Returns the heap
  // buffer that was replaced (the caller frees it once its input is copied), or
  // null when nothing had to move.
  C* GrowKeeping(size_type n) {
    if (n <= size_type(capacity_) - size_) return nullptr;
    if (n >= kSizeLimit - size_) throw std::length_error("omu::basic_string_t::reserve_extra()");
    const size_type capacity = GrownCapacity(size_ + n);
    C* fresh = allocator_.allocate(capacity + 1);
    Traits::copy(fresh, data_, size_ + 1);
    C* old = HeapBuffer();
    data_ = fresh;
    capacity_ = static_cast<uint32>(capacity);
    return old;
  }

  void ReplaceWith(const C* p, size_type n) {
    const bool fromHere = n != 0 && !std::less<const C*>()(p, data_) &&
                          std::less<const C*>()(p, data_ + size_);
    if (fromHere) {
      // A part of this string: it lies within the current size, so it fits.
      Traits::move(data_, p, n);
      SetSize(n);
      return;
    }
    resize_extra_at(n);
    Traits::copy(data_, p, n);
  }

  C* data_;
  uint32 size_;
  uint32 capacity_;
  allocator_type allocator_;
  C inline_[kInlineCapacity + 1];
};

template <class C>
void swap(basic_string_t<C>& a, basic_string_t<C>& b) noexcept {
  a.swap(b);
}

extern template class basic_string_t<char>;
extern template class basic_string_t<char16_t>;

using string_t = basic_string_t<char>;
using u16string_t = basic_string_t<char16_t>;

}  // namespace types
}  // namespace omu
