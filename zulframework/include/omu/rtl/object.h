// omu::Object<T, Factory>: the concrete, reference-counted form of an implementation
// class T (which derives from its interfaces and from omu::ObjectRootEx<Strategy> and
// lists its interfaces with OMU_INTERFACE_MAP).
//
// The IObject slots of every interface of T resolve to one atomic count, 1 right after
// creation; the caller of CreateInstance owns that reference. The last Release hands
// the object to the factory policy (omu/rtl/object_factory_policy.h). Every live
// Object<> counts in the module object count (omu/rtl/module_lock.h).
//
// QueryInterface: id 0 gives the first listed interface, a listed id that interface,
// both AddRef'd with 0; any other id gives 0x80000001 and a null *out.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "omu/result_codes.h"
#include "omu/rtl/module_lock.h"
#include "omu/rtl/object_factory_policy.h"
#include "omu/rtl/object_root.h"

namespace omu {

template <class T, class Factory>
class Object final : private detail::ObjectModuleAutoLock, public T, private Factory {
  friend Factory;
  friend struct detail::ObjectAccess;

 public:
  // Creates a T (constructed as T(locator) when its strategy keeps the locator, else
  // as T()) and stores it in *out with a count of 1. I is T or one of its unambiguous
  // bases. Any exception of construction becomes the result code (see the policy);
  // *out is null on failure.
  template <class I>
  static result_t CreateInstance(IServiceLocator* locator, I** out) {
    static_assert(std::is_convertible<Object*, I*>::value, "I must be a base of T");
    if (!out) return errInvalidArgument;
    Object* object = nullptr;
    const result_t result = Factory::Create(locator, &object);
    *out = object;
    return result;
  }

  uint32 AddRef() noexcept final { return m_refCount.fetch_add(1) + 1; }

  uint32 Release() noexcept final {
    const uint32 count = m_refCount.fetch_sub(1) - 1;
    if (count == 0) Factory::Destroy(this);
    return count;
  }

  result_t QueryInterface(uint32 iid, void** out) noexcept final {
    if (!out) return errInvalidArgument;
    void* found = this->T::omuFindInterface(iid);
    if (!found) {
      *out = nullptr;
      return errNoInterface;
    }
    AddRef();
    *out = found;
    return sOk;
  }

 private:
  template <class... Args>
  explicit Object(Args&&... args) : T(std::forward<Args>(args)...) {}
  ~Object() = default;

  static Object* NewOnHeap(IServiceLocator* locator) {
    if constexpr (detail::KeepsServiceLocator<T>) {
      return new Object(locator);
    } else {
      (void)locator;
      return new Object();
    }
  }

  static Object* ConstructAt(void* block, IServiceLocator* locator) {
    if constexpr (detail::KeepsServiceLocator<T>) {
      return ::new (block) Object(locator);
    } else {
      (void)locator;
      return ::new (block) Object();
    }
  }

  std::atomic<uint32> m_refCount{1};
};

}  // namespace omu
