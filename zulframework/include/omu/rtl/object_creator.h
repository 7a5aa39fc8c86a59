// Creators for classes whose objects need a second step after construction (for
// example creating the semaphores of a lock).
//
// omu::CreateObjectAndInit<T, Factory>(locator, out, step) creates the object with
// Object<T, Factory>::CreateInstance, then calls step(T&) -> result_t. A failed step
// (negative result) is traced on the locator's tracer at level 300 as
// "Failed to construct object; result = " + the code in hexadecimal; the object is
// released, *out stays null and the step's code is returned. An exception from the
// step is translated like one of construction (after the release). On success *out
// holds the object with a count of 1 and the result is 0.
//
// omu::CreateAndInit<T, Factory>(locator, out) does the same with the step
// `T::CompleteConstruction()` (a public member returning result_t); GenericObjectFactory
// uses it for every class that has that member.
#pragma once

#include <type_traits>
#include <utility>

#include "omu/rtl/exception_translate.h"
#include "omu/rtl/object.h"

namespace omu {
namespace detail {

// Traces "Failed to construct object; result = <hex code>" at level 300 on the
// locator's tracer, when there is one. Never throws.
void TraceConstructionFailure(IServiceLocator* locator, result_t result) noexcept;

template <class T, class = void>
struct HasCompleteConstruction : std::false_type {};
template <class T>
struct HasCompleteConstruction<T,
                               std::void_t<decltype(std::declval<T&>().CompleteConstruction())>>
    : std::true_type {};

}  // namespace detail

template <class T, class Factory = LocatorObjectFactory, class I, class Step>
result_t CreateObjectAndInit(IServiceLocator* locator, I** out, Step&& step) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  Object<T, Factory>* object = nullptr;
  result_t result = Object<T, Factory>::CreateInstance(locator, &object);
  if (Failed(result)) return result;
  try {
    result = std::forward<Step>(step)(static_cast<T&>(*object));
  } catch (...) {
    object->Release();
    return detail::TranslateExceptionWithLocator(locator, detail::kConstructionExceptionPrefix);
  }
  if (Failed(result)) {
    detail::TraceConstructionFailure(locator, result);
    object->Release();
    return result;
  }
  *out = object;
  return sOk;
}

template <class T, class Factory = LocatorObjectFactory, class I>
result_t CreateAndInit(IServiceLocator* locator, I** out) {
  return CreateObjectAndInit<T, Factory>(locator, out,
                                         [](T& object) { return object.CompleteConstruction(); });
}

}  // namespace omu
