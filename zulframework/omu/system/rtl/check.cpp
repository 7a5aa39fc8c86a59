/*
 * Turns a failed result check into an InvalidResultException whose message quotes the checked
 * expression and says how it failed.
 */
#include "omu/rtl/check.h"

#include "omu/rtl/exception.h"
#include "omu/rtl/exception_message_builder.h"

namespace omu {
namespace detail {
namespace {

[[noreturn]] void ThrowInvalidResult(result_t result, const char* expression, const char* file,
                                     int32 line, const char* verdict) {
  InvalidResultException exception(file, line, result);
  ExceptionMessageBuilder message(exception);
  message << "'" << expression << "'" << verdict;
  // The builder holds the text until Commit moves it into the exception, so this must come before
  // the throw.
  message.Commit();
  throw exception;
}

}  // namespace

void ThrowNotOk(result_t result, const char* expression, const char* file, int32 line) {
  ThrowInvalidResult(result, expression, file, line, " is not equal to 'omu::sOk' ");
}

void ThrowFailed(result_t result, const char* expression, const char* file, int32 line) {
  ThrowInvalidResult(result, expression, file, line, " failed ");
}

}  // namespace detail
}  // namespace omu
