// omu::detail::SafeResize: resizes a vector and reports failure as a result
// code instead of an exception (the resize operation of the serializers'
// vector helpers).
#pragma once

#include <cstddef>

#include "omu/rtl/exception_translate.h"
#include "omu/types.h"

namespace omu {
namespace detail {

// vector.resize(size); 0 on success, otherwise the code of omu::ExceptionToResult
// (0x80000041 for memory). Exceptions of no known kind pass on.
template <class Vector>
result_t SafeResize(Vector& vector, std::size_t size) {
  try {
    vector.resize(size);
    return sOk;
  } catch (...) {
    return ExceptionToResult();
  }
}

}  // namespace detail
}  // namespace omu
