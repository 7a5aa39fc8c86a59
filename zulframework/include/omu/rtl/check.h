// Result-check macros: turn a failed call's result into a thrown
// omu::InvalidResultException with the call site's file and line and the checked
// expression's text.
//
//   OMU_CHECK_OK(expr)         throws when the result is not 0; message
//                              "'" + expr + "' is not equal to 'omu::sOk' "
//   OMU_CHECK_SUCCEEDED(expr)  throws when the result is negative; message
//                              "'" + expr + "' failed "
//
// Both evaluate expr once and yield its result. The _AT forms take an explicit source
// file (a static text) and line; the functions below take an explicit expression text
// too. The expression may contain commas.
#pragma once

#include "omu/types.h"

namespace omu {
namespace detail {

// Throw InvalidResultException(file, line, result) with the message of OMU_CHECK_OK or
// OMU_CHECK_SUCCEEDED for expression.
[[noreturn]] void ThrowNotOk(result_t result, const char* expression, const char* file,
                             int32 line);
[[noreturn]] void ThrowFailed(result_t result, const char* expression, const char* file,
                              int32 line);

inline result_t CheckOk(result_t result, const char* expression, const char* file, int32 line) {
  if (result != sOk) ThrowNotOk(result, expression, file, line);
  return result;
}

inline result_t CheckSucceeded(result_t result, const char* expression, const char* file,
                               int32 line) {
  if (Failed(result)) ThrowFailed(result, expression, file, line);
  return result;
}

}  // namespace detail
}  // namespace omu

#define OMU_CHECK_OK(...) ::omu::detail::CheckOk((__VA_ARGS__), #__VA_ARGS__, __FILE__, __LINE__)
#define OMU_CHECK_SUCCEEDED(...) \
  ::omu::detail::CheckSucceeded((__VA_ARGS__), #__VA_ARGS__, __FILE__, __LINE__)
#define OMU_CHECK_OK_AT(file, line, ...) \
  ::omu::detail::CheckOk((__VA_ARGS__), #__VA_ARGS__, (file), (line))
#define OMU_CHECK_SUCCEEDED_AT(file, line, ...) \
  ::omu::detail::CheckSucceeded((__VA_ARGS__), #__VA_ARGS__, (file), (line))
