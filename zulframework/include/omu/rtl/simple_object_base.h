// omu::SimpleObjectBase<Strategy, I...>: a reference-counted base for classes made with
// plain `new` instead of omu::Object<> (one to five interfaces, the first primary).
//
// A new object holds one reference, owned by the code that made it (hand it to an
// objptr_t with Attach, not the AddRef'ing constructor); the last Release deletes it
// through its virtual destructor. QueryInterface answers id 0 (the first interface) and
// the listed ids, AddRef'd, with 0; any other id gives 0x80000001 and leaves *out
// untouched. Objects count in the module object count. The implementation part,
// omu::detail::ObjectBaseImpl<Strategy, I...>, may also be used directly.
#pragma once

#include <atomic>

#include "omu/result_codes.h"
#include "omu/rtl/interface_map.h"
#include "omu/rtl/module_lock.h"
#include "omu/rtl/service_strategy.h"

namespace omu {
namespace detail {

template <class Strategy, class... I>
class ObjectBaseImpl : public I..., public Strategy, private ObjectModuleAutoLock {
  static_assert(sizeof...(I) >= 1 && sizeof...(I) <= 5, "one to five interfaces");

 public:
  ObjectBaseImpl(const ObjectBaseImpl&) = delete;
  ObjectBaseImpl& operator=(const ObjectBaseImpl&) = delete;

  uint32 AddRef() noexcept override { return m_refCount.fetch_add(1) + 1; }

  uint32 Release() noexcept override {
    const uint32 count = m_refCount.fetch_sub(1) - 1;
    if (count == 0) delete this;
    return count;
  }

  result_t QueryInterface(uint32 iid, void** out) noexcept override {
    if (!out) return errInvalidArgument;
    void* found = FindInterface<I...>(this, iid);
    if (!found) return errNoInterface;
    AddRef();
    *out = found;
    return sOk;
  }

 protected:
  ObjectBaseImpl() = default;
  explicit ObjectBaseImpl(IServiceLocator* locator) : Strategy(locator) {}
  virtual ~ObjectBaseImpl() = default;

 private:
  std::atomic<uint32> m_refCount{1};
};

}  // namespace detail

template <class Strategy, class... I>
class SimpleObjectBase : public detail::ObjectBaseImpl<Strategy, I...> {
 protected:
  SimpleObjectBase() = default;
  explicit SimpleObjectBase(IServiceLocator* locator)
      : detail::ObjectBaseImpl<Strategy, I...>(locator) {}
};

}  // namespace omu
