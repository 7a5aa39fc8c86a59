// Factory policies of omu::Object<T, Factory>: where an object lives and how its last
// Release destroys it.
//
//   SimpleObjectFactory       ordinary heap; deleted at once.
//   LocatorObjectFactory      memory from the IAllocator of the locator passed to
//                             CreateInstance; the object keeps that allocator (one
//                             reference) and returns its block to it.
//   SelfDestroyObjectFactory  ordinary heap; deleted at once unless the class defers it
//                             (see DeferSelfDestroy below).
//
// A policy P is a private base of Object<T, P> and its friend, and provides
//   template <class O> static result_t Create(IServiceLocator* locator, O** out);
//   template <class O> static void Destroy(O* object) noexcept;
// Policies build, destroy and delete objects through omu::detail::ObjectAccess. No
// exception leaves Create but one of no known kind, which passes on after the clean-up
// (see omu/rtl/exception_translate.h).
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "omu/allocator.h"
#include "omu/result_codes.h"
#include "omu/rtl/exception_translate.h"
#include "omu/service_locator.h"

namespace omu {
namespace detail {

// The construction and destruction steps of omu::Object<>, for its factory policies.
struct ObjectAccess {
  template <class O>
  static O* NewOnHeap(IServiceLocator* locator) {
    return O::NewOnHeap(locator);
  }
  template <class O>
  static O* ConstructAt(void* block, IServiceLocator* locator) {
    return O::ConstructAt(block, locator);
  }
  // Runs the destructor only; the memory stays.
  template <class O>
  static void DestroyInPlace(O* object) noexcept {
    object->~O();
  }
  template <class O>
  static void Delete(O* object) noexcept {
    delete object;
  }
};

}  // namespace detail

class SimpleObjectFactory {
 public:
  template <class O>
  static result_t Create(IServiceLocator* locator, O** out) {
    *out = nullptr;
    try {
      *out = detail::ObjectAccess::NewOnHeap<O>(locator);
      return sOk;
    } catch (...) {
      return detail::TranslateExceptionWithLocator(locator,
                                                   detail::kConstructionExceptionPrefix);
    }
  }

  template <class O>
  static void Destroy(O* object) noexcept {
    detail::ObjectAccess::Delete(object);
  }
};

class LocatorObjectFactory {
 public:
  // REQUIRES: locator not null (else 0x80000046). A locator without an allocator gives
  // its own failure code, untraced.
  template <class O>
  static result_t Create(IServiceLocator* locator, O** out) {
    static_assert(sizeof(O) <= 0xFFFFFFFFu, "object too large for IAllocator");
    static_assert(alignof(O) <= alignof(std::max_align_t), "over-aligned object");
    *out = nullptr;
    if (!locator) return errInvalidArgument;
    IAllocator* allocator = nullptr;
    const result_t found = locator->GetInterface(OMU_UUID_OF(IAllocator), OMU_SERVICEKEY_ANY,
                                                 reinterpret_cast<void**>(&allocator));
    if (Failed(found)) return found;
    if (!allocator) return errNoInterface;
    void* block = nullptr;
    try {
      block = allocator->Alloc(static_cast<uint32>(sizeof(O)));
      if (!block) throw std::bad_alloc();
      O* object = detail::ObjectAccess::ConstructAt<O>(block, locator);
      // The object keeps the creation reference: its block goes back to this allocator.
      static_cast<LocatorObjectFactory*>(object)->m_allocator = allocator;
      *out = object;
      return sOk;
    } catch (...) {
      if (block) allocator->Free(block);
      allocator->Release();
      return detail::TranslateExceptionWithLocator(locator,
                                                   detail::kConstructionExceptionPrefix);
    }
  }

  template <class O>
  static void Destroy(O* object) noexcept {
    IAllocator* allocator = static_cast<LocatorObjectFactory*>(object)->m_allocator;
    detail::ObjectAccess::DestroyInPlace(object);
    allocator->Free(static_cast<void*>(object));
    allocator->Release();
  }

 private:
  IAllocator* m_allocator = nullptr;
};

namespace detail {

template <class T, class = void>
struct DefersSelfDestroy : std::false_type {};
template <class T>
struct DefersSelfDestroy<T, std::void_t<decltype(std::declval<T&>().DeferSelfDestroy())>>
    : std::true_type {};

}  // namespace detail

// A class made with this policy may define `bool DeferSelfDestroy() noexcept`: it is
// called when the count reaches 0; true means the object has started its shutdown and
// deletes itself (`delete this`) when that work has ended; false deletes it at once.
class SelfDestroyObjectFactory {
 public:
  template <class O>
  static result_t Create(IServiceLocator* locator, O** out) {
    return SimpleObjectFactory::Create(locator, out);
  }

  template <class O>
  static void Destroy(O* object) noexcept {
    if constexpr (detail::DefersSelfDestroy<O>::value) {
      if (object->DeferSelfDestroy()) return;
    }
    detail::ObjectAccess::Delete(object);
  }
};

}  // namespace omu
