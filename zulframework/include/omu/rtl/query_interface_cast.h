// omu::query_interface_cast<I>(object): QueryInterface for I that throws on failure.
//
// Returns an owning pointer to object's I. A failed query (or a null object, 0x80000046)
// throws omu::BadQueryInterfaceException with the query's result and the message
// "omu::query_interface_cast".
#pragma once

#include "omu/result_codes.h"
#include "omu/rtl/objptr.h"

namespace omu {
namespace detail {

[[noreturn]] void ThrowBadQueryInterface(result_t result);

}  // namespace detail

template <class I, class From>
objptr_t<I> query_interface_cast(From* object) {
  if (!object) detail::ThrowBadQueryInterface(errInvalidArgument);
  objptr_t<I> result;
  const result_t queried = object->QueryInterface(OMU_UUID_OF(I), result.RefVoid());
  if (Failed(queried)) detail::ThrowBadQueryInterface(queried);
  if (!result) detail::ThrowBadQueryInterface(errNoInterface);
  return result;
}

template <class I, class From>
objptr_t<I> query_interface_cast(const objptr_t<From>& object) {
  return query_interface_cast<I>(object.Get());
}

}  // namespace omu
