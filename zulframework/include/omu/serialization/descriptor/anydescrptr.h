// omu::anydescrptr_t<T>: the owning holder of one record together with its
// descriptor and the allocator that made it.
//
// The holder owns its record exactly when it holds an allocator: reset() then
// destroys the record (untyped form anydescrptr_t<void>: through the
// descriptor's helper; typed form: T's destructor, virtual for a polymorphic
// base) and returns its memory with the allocator's Free. Without an allocator
// the record belongs to someone else and reset() only forgets it. Descriptor
// and allocator survive reset(); the allocator reference is released by the
// destructor. Every form has the layout of omu::detail::AnyDescrPtrBase, through
// which the serializers read and fill holders of any T.
#pragma once

#include <new>
#include <type_traits>

#include "omu/allocator.h"
#include "omu/serialization/descriptor/descriptor.h"
#include "omu/serialization/descriptor/descriptor_helper.h"

namespace omu {
namespace detail {

class AnyDescrPtrBase {
 public:
  void* get_object() const noexcept { return m_object; }
  const SerObjDescriptor* descriptor() const noexcept { return m_descriptor; }
  IAllocator* allocator() const noexcept { return m_allocator; }
  bool empty() const noexcept { return m_object == nullptr; }

  // Takes the record as given and references the allocator (the previous one is
  // released). REQUIRES: a record held before has been reset.
  void attach_object(void* object, const SerObjDescriptor* descriptor, IAllocator* allocator) noexcept {
    if (allocator) allocator->AddRef();
    IAllocator* old = m_allocator;
    m_object = object;
    m_descriptor = descriptor;
    m_allocator = allocator;
    if (old) old->Release();
  }

 protected:
  AnyDescrPtrBase() noexcept = default;
  AnyDescrPtrBase(const AnyDescrPtrBase&) = delete;
  AnyDescrPtrBase& operator=(const AnyDescrPtrBase&) = delete;
  ~AnyDescrPtrBase() = default;

  // Moves o's contents here; REQUIRES: this holder is empty and owns no allocator reference.
  void take(AnyDescrPtrBase& o) noexcept {
    m_object = o.m_object;
    m_descriptor = o.m_descriptor;
    m_allocator = o.m_allocator;
    o.m_object = nullptr;
    o.m_descriptor = nullptr;
    o.m_allocator = nullptr;
  }
  void release_allocator() noexcept {
    IAllocator* old = m_allocator;
    m_allocator = nullptr;
    if (old) old->Release();
  }

  void* m_object = nullptr;
  const SerObjDescriptor* m_descriptor = nullptr;
  IAllocator* m_allocator = nullptr;
};

}  // namespace detail

template <class T>
class anydescrptr_t : public detail::AnyDescrPtrBase {
 public:
  using element_type = T;

  anydescrptr_t() noexcept = default;
  // Takes ownership as attach() does.
  anydescrptr_t(T* object, const SerObjDescriptor* descriptor, IAllocator* allocator) noexcept {
    attach_object(object, descriptor, allocator);
  }
  anydescrptr_t(const anydescrptr_t& source) : AnyDescrPtrBase() { assign(source, nullptr); }
  anydescrptr_t(anydescrptr_t&& source) noexcept { take(source); }
  ~anydescrptr_t() {
    reset();
    release_allocator();
  }

  anydescrptr_t& operator=(const anydescrptr_t& source) {
    assign(source, nullptr);
    return *this;
  }
  anydescrptr_t& operator=(anydescrptr_t&& source) noexcept {
    if (this != &source) {
      reset();
      release_allocator();
      take(source);
    }
    return *this;
  }

  T* get() const noexcept { return static_cast<T*>(m_object); }
  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  U* operator->() const noexcept {
    return get();
  }

  // Destroys and frees an owned record; the holder is empty afterwards.
  void reset() noexcept {
    void* object = m_object;
    m_object = nullptr;
    if (!object || !m_allocator) return;
    DestroyObject(object);
    m_allocator->Free(object);
  }

  // Source empty: reset(). Otherwise clones the source's record with the source
  // descriptor's helper into memory of allocator (the source's when null) and
  // takes the clone, the source's descriptor and that allocator.
  // Throws std::bad_alloc when there is no allocator or no clone; the holder is
  // then unchanged.
  void assign(const anydescrptr_t& source, IAllocator* allocator) {
    if (source.empty()) {
      reset();
      return;
    }
    IAllocator* use = allocator ? allocator : source.m_allocator;
    const SerObjDescriptor* descriptor = source.m_descriptor;
    if (!use || !descriptor || !descriptor->helper) throw std::bad_alloc();
    void* clone = descriptor->helper->Create(source.m_object, use);
    if (!clone) throw std::bad_alloc();
    use->AddRef();  // keeps `use` alive across reset() when it is our own allocator
    reset();
    attach_object(clone, descriptor, use);
    use->Release();
  }

  // Takes ownership of object as given. REQUIRES: a held record has been reset.
  void attach(T* object, const SerObjDescriptor* descriptor, IAllocator* allocator) noexcept {
    attach_object(object, descriptor, allocator);
  }

 private:
  void DestroyObject(void* object) noexcept {
    if constexpr (std::is_void_v<T>) {
      if (m_descriptor && m_descriptor->helper) m_descriptor->helper->Destroy(object);
    } else {
      static_cast<T*>(object)->~T();
    }
  }
};

}  // namespace omu
