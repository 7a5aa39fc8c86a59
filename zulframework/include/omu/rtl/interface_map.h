// The interface map of an implementation class: which interface ids QueryInterface
// answers and with which sub-object.
//
// An implementation class lists its interfaces, primary (answered for id 0) first:
//
//   class Timer : public ITimer, public IShutdown, public omu::ObjectRootEx<...> {
//    public:
//     OMU_INTERFACE_MAP(ITimer, IShutdown)
//     ...
//   };
//
// The macro defines `void* omuFindInterface(uint32 iid) noexcept`, which gives the
// sub-object for iid without AddRef, or null. A class with a dynamic answer may write
// that member itself instead of using the macro (omu::detail::FindInterface does the
// listed part). Each listed interface must be an unambiguous base of the class.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {
namespace detail {

// The sub-object of self for iid among the listed interfaces (0: the first), or null.
template <class Primary, class... Others, class Self>
void* FindInterface(Self* self, uint32 iid) noexcept {
  if (iid == 0 || iid == OMU_UUID_OF(Primary)) return static_cast<Primary*>(self);
  void* found = nullptr;
  (void)((iid == OMU_UUID_OF(Others) ? (found = static_cast<Others*>(self), true) : false) ||
         ...);
  return found;
}

}  // namespace detail
}  // namespace omu

#define OMU_INTERFACE_MAP(...)                                       \
  void* omuFindInterface(::omu::uint32 omuIid) noexcept {            \
    return ::omu::detail::FindInterface<__VA_ARGS__>(this, omuIid); \
  }
