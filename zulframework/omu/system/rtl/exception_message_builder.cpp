/*
 * Gathers message text piece by piece and moves it into the target exception on Commit; until then
 * the target keeps its old message. Narrow pieces are converted to UTF-16, which can throw.
 */
#include "omu/rtl/exception_message_builder.h"

#include "omu/text/conversions.h"

namespace omu {
namespace detail {

ExceptionMessageBuilder& ExceptionMessageBuilder::operator<<(const char* text) {
  m_text.append(text::ToUtf16(text));
  return *this;
}

ExceptionMessageBuilder& ExceptionMessageBuilder::operator<<(const char16_t* text) {
  m_text.append(text);
  return *this;
}

ExceptionMessageBuilder& ExceptionMessageBuilder::operator<<(const types::u16string_t& text) {
  m_text.append(text);
  return *this;
}

void ExceptionMessageBuilder::Commit() noexcept { m_target.SetMessage(std::move(m_text)); }

}  // namespace detail
}  // namespace omu
