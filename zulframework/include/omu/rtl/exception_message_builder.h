// omu::detail::ExceptionMessageBuilder: a UTF-16 text stream bound to an exception.
// Pieces are appended (narrow pieces are the process's multibyte text and are
// converted); Commit stores the text as the exception's message.
#pragma once

#include "omu/rtl/exception.h"
#include "omu/types/basic_string.h"

namespace omu {
namespace detail {

class ExceptionMessageBuilder {
 public:
  explicit ExceptionMessageBuilder(Exception& target) noexcept : m_target(target) {}
  ExceptionMessageBuilder(const ExceptionMessageBuilder&) = delete;
  ExceptionMessageBuilder& operator=(const ExceptionMessageBuilder&) = delete;

  // Throws std::bad_cast for narrow text that does not convert.
  ExceptionMessageBuilder& operator<<(const char* text);
  ExceptionMessageBuilder& operator<<(const char16_t* text);
  ExceptionMessageBuilder& operator<<(const types::u16string_t& text);

  void Commit() noexcept;

 private:
  Exception& m_target;
  types::u16string_t m_text;
};

}  // namespace detail
}  // namespace omu
