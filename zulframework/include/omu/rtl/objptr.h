// omu::objptr_t<I>: one owning interface pointer (AddRef on copy, Release on
// destruction or reassignment). Null is allowed.
#pragma once

#include <utility>

#include "omu/rtl/iobject.h"

namespace omu {

template <class I>
class objptr_t {
 public:
  objptr_t() noexcept = default;
  objptr_t(std::nullptr_t) noexcept {}
  // Takes a new reference on p.
  explicit objptr_t(I* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  objptr_t(const objptr_t& o) noexcept : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  objptr_t(objptr_t&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~objptr_t() {
    if (p_) p_->Release();
  }

  // AddRef the new pointer, Release the old one, then store: self-assignment is safe.
  objptr_t& operator=(const objptr_t& o) noexcept {
    Assign(o.p_);
    return *this;
  }
  objptr_t& operator=(objptr_t&& o) noexcept {
    if (this != &o) {
      I* old = p_;
      p_ = o.p_;
      o.p_ = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  objptr_t& operator=(I* p) noexcept {
    Assign(p);
    return *this;
  }
  objptr_t& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  void Reset() noexcept {
    I* old = p_;
    p_ = nullptr;
    if (old) old->Release();
  }

  // Address of the held pointer for an out-parameter; the held pointer is
  // released first, and the callee stores an AddRef'd pointer.
  I** Ref() noexcept {
    Reset();
    return &p_;
  }
  void** RefVoid() noexcept { return reinterpret_cast<void**>(Ref()); }

  // Adopts p without AddRef (p already carries the reference being handed over).
  void Attach(I* p) noexcept {
    I* old = p_;
    p_ = p;
    if (old) old->Release();
  }
  // Hands the reference to the caller.
  I* Detach() noexcept {
    I* p = p_;
    p_ = nullptr;
    return p;
  }

  I* Get() const noexcept { return p_; }
  I* operator->() const noexcept { return p_; }
  I& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator!() const noexcept { return p_ == nullptr; }
  friend bool operator==(const objptr_t& a, const objptr_t& b) { return a.p_ == b.p_; }
  friend bool operator!=(const objptr_t& a, const objptr_t& b) { return a.p_ != b.p_; }

  void swap(objptr_t& o) noexcept { std::swap(p_, o.p_); }

 private:
  void Assign(I* p) noexcept {
    if (p) p->AddRef();
    I* old = p_;
    p_ = p;
    if (old) old->Release();
  }

  I* p_ = nullptr;
};

}  // namespace omu
