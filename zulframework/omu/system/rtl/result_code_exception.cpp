/*
 * Defines exceptions that carry a result code beside their message. The base adds the code and its
 * text to the description; the derived types change the what() name, and two of them fix some of
 * the arguments. TranslateCurrent returns the stored code unchanged, so the code given at the
 * throw is the one its caller gets.
 */
#include <cstdio>
#include <utility>

#include "omu/result_codes.h"
#include "omu/rtl/exception.h"
#include "omu/rtl/result.h"
#include "omu/text/conversions.h"

namespace omu {

ResultCodeException::ResultCodeException(const char* file, int32 line, result_t code,
                                         types::u16string_t message) noexcept
    : ExceptionBase(file, line, std::move(message)), m_code(code) {}

const char* ResultCodeException::what() const noexcept { return "ResultCodeException"; }

// The message "Bad size" with code 0x80000046 gives "Bad size: 0x80000046 (Invalid argument)"; an
// empty message drops the part up to the colon.
types::u16string_t ResultCodeException::GetDescription() const {
  // The prefix, eight digits and the ending zero take 11 of these 16 bytes.
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(m_code));
  types::u16string_t text = GetMessage();
  if (!text.empty()) text.append(u": ");
  text.append(text::ToUtf16(hex)).append(u" (").append(GetResultCodeText(m_code)).append(u")");
  return text;
}

SystemException::SystemException(const char* file, int32 line, result_t code,
                                 types::u16string_t message) noexcept
    : ResultCodeException(file, line, code, std::move(message)) {}

const char* SystemException::what() const noexcept { return "SystemException"; }

InvalidResultException::InvalidResultException(const char* file, int32 line, result_t code,
                                               types::u16string_t message) noexcept
    : ResultCodeException(file, line, code, std::move(message)) {}

const char* InvalidResultException::what() const noexcept { return "InvalidResultException"; }

InvalidArgumentException::InvalidArgumentException(const char* file, int32 line,
                                                   types::u16string_t message) noexcept
    : ResultCodeException(file, line, errInvalidArgument, std::move(message)) {}

const char* InvalidArgumentException::what() const noexcept { return "InvalidArgumentException"; }

BadQueryInterfaceException::BadQueryInterfaceException(result_t code,
                                                       types::u16string_t message) noexcept
    : ResultCodeException("query_interface_cast", 57, code, std::move(message)) {}

const char* BadQueryInterfaceException::what() const noexcept {
  return "BadQueryInterfaceException";
}

}  // namespace omu
