// omu::ResultBoundary: the error boundary of an interface method, where the
// exceptions of a component's code become result codes.
//
//   result_t Locator::GetInterface(uint32 iid, uint32 key, void** out) {
//     return omu::ResultBoundary([&] { ...; return omu::sOk; });
//   }
//
// Runs body and returns its result; an exception leaving body is translated by
// omu::ExceptionToResult (see omu/rtl/exception_translate.h for the codes). As
// with that translator, an exception of no known kind passes through.
#pragma once

#include <utility>

#include "omu/rtl/exception_translate.h"

namespace omu {

template <class Body>
result_t ResultBoundary(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return ExceptionToResult();
  }
}

}  // namespace omu
