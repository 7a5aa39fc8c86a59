/*
 * Holds the source position, message and optional nested cause of an error, and builds the display
 * text from them. An exception owns its nested cause: copying clones it and the destructor deletes
 * it, so no two exceptions share one.
 */
#include "omu/rtl/exception.h"

#include <cstdio>
#include <utility>

#include "omu/text/conversions.h"

namespace omu {

Exception::Exception(const char* file, int32 line, types::u16string_t message) noexcept
    : m_file(file), m_line(line), m_message(std::move(message)) {}

Exception::Exception(const Exception& other)
    : std::exception(other),
      m_file(other.m_file),
      m_line(other.m_line),
      m_function(other.m_function),
      m_reserved(other.m_reserved),
      m_message(other.m_message),
      m_nested(other.m_nested ? other.m_nested->Clone() : nullptr) {}

Exception& Exception::operator=(const Exception& other) {
  if (this == &other) return *this;
  // The two copies that can throw are made before anything here changes, so a failure leaves this
  // object as it was.
  types::u16string_t message(other.m_message);
  Exception* nested = other.m_nested ? other.m_nested->Clone() : nullptr;
  delete m_nested;
  m_nested = nested;
  m_message.swap(message);
  m_file = other.m_file;
  m_line = other.m_line;
  m_function = other.m_function;
  m_reserved = other.m_reserved;
  return *this;
}

Exception::~Exception() { delete m_nested; }

const char* Exception::what() const noexcept { return "Exception"; }

types::u16string_t Exception::GetDescription() const { return m_message; }

// A RuntimeError with the message "Disk full" gives "RuntimeError - Disk full. At io.cpp(12) ",
// with a space at the end; the function part follows only when a name is set.
types::u16string_t Exception::GetDisplayText() const {
  char line[16];
  std::snprintf(line, sizeof line, "%d", static_cast<int>(m_line));
  types::u16string_t text = text::ToUtf16(what());
  text.append(u" - ").append(GetDescription()).append(u". At ");
  text.append(text::ToUtf16(m_file)).append(u"(").append(text::ToUtf16(line)).append(u") ");
  if (m_function && *m_function) {
    text.append(u"In function '").append(text::ToUtf16(m_function)).append(u"' ");
  }
  return text;
}

void Exception::SetMessage(types::u16string_t message) noexcept { m_message.swap(message); }

void Exception::SetNested(const Exception& cause) {
  // The clone comes first: it may throw, and the cause may itself belong to the chain that is
  // deleted next.
  Exception* nested = cause.Clone();
  delete m_nested;
  m_nested = nested;
}

RuntimeError::RuntimeError(const char* file, int32 line, types::u16string_t message) noexcept
    : ExceptionBase(file, line, std::move(message)) {}

const char* RuntimeError::what() const noexcept { return "RuntimeError"; }

}  // namespace omu
