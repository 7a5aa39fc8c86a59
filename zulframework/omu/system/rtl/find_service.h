// FindService<I>(locator): the locator's service I under OMU_SERVICEKEY_ANY, or null
// when the locator is null, fails the lookup or throws. For code that must not throw
// (translators, destructors, traces).
#pragma once

#include "omu/rtl/objptr.h"
#include "omu/service_locator.h"

namespace omu {
namespace detail {

template <class I>
objptr_t<I> FindService(IServiceLocator* locator) noexcept {
  objptr_t<I> service;
  if (!locator) return service;
  try {
    I* found = nullptr;
    if (Succeeded(locator->GetInterface(OMU_UUID_OF(I), OMU_SERVICEKEY_ANY,
                                        reinterpret_cast<void**>(&found)))) {
      service.Attach(found);
    }
  } catch (...) {
    // A locator that throws offers nothing; an exception being translated stays current.
  }
  return service;
}

}  // namespace detail
}  // namespace omu
