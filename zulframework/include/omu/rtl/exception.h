// The framework's exceptions: how failures travel inside implementations until a
// translator (omu/rtl/exception_translate.h) turns them back into result codes.
//
// omu::Exception carries the source file and line of the throw (static texts: the
// exception keeps the pointers), a UTF-16 message and an optional cause, which it owns
// as a clone. Rethrow throws, and Clone makes on the heap, a copy of the class that
// supplied them through ExceptionBase: RuntimeError, ResultCodeException and the
// contract violations. The classes below ResultCodeException inherit its pair, so
// their copies are ResultCodeExceptions (code, texts and cause kept).
//
//   class                        what()                        code
//   RuntimeError                 "RuntimeError"                none
//   ResultCodeException          "ResultCodeException"         given
//   SystemException              "SystemException"             given (a platform code)
//   InvalidResultException       "InvalidResultException"      the failed call's result
//   InvalidArgumentException     "InvalidArgumentException"    0x80000046
//   BadQueryInterfaceException   "BadQueryInterfaceException"  the failed query's result
#pragma once

#include <exception>

#include "omu/types.h"
#include "omu/types/basic_string.h"

namespace omu {

class Exception : public std::exception {
 public:
  ~Exception() override;

  // The class name.
  const char* what() const noexcept override;
  // The message; result-code exceptions add their code and its text.
  virtual types::u16string_t GetDescription() const;
  virtual void Rethrow() const = 0;
  // A new heap copy; the caller deletes it.
  virtual Exception* Clone() const = 0;

  // what() + " - " + GetDescription() + ". At " + file + "(" + line + ") ", followed by
  // "In function '" + function + "' " when a function name is set. Throws
  // std::bad_cast when a narrow text does not convert.
  types::u16string_t GetDisplayText() const;

  const char* GetFile() const noexcept { return m_file; }
  int32 GetLine() const noexcept { return m_line; }
  // Null unless set; no constructor of this system sets it.
  const char* GetFunction() const noexcept { return m_function; }
  const types::u16string_t& GetMessage() const noexcept { return m_message; }
  void SetMessage(types::u16string_t message) noexcept;
  // The cause, or null.
  const Exception* GetNested() const noexcept { return m_nested; }
  // Keeps a clone of cause as the cause (replacing any earlier one).
  void SetNested(const Exception& cause);

 protected:
  // REQUIRES: file is null or a static text.
  Exception(const char* file, int32 line, types::u16string_t message) noexcept;
  // Copies file, line, function, reserved word and message; clones the cause.
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);

 private:
  const char* m_file;
  int32 m_line;
  const char* m_function = nullptr;
  uint32 m_reserved = 0;
  types::u16string_t m_message;
  Exception* m_nested = nullptr;
};

// Supplies Rethrow and Clone for Derived.
template <class Derived, class Base>
class ExceptionBase : public Base {
 public:
  void Rethrow() const override { throw static_cast<const Derived&>(*this); }
  Exception* Clone() const override { return new Derived(static_cast<const Derived&>(*this)); }

 protected:
  using Base::Base;
};

class RuntimeError : public ExceptionBase<RuntimeError, Exception> {
 public:
  RuntimeError(const char* file, int32 line, types::u16string_t message) noexcept;
  const char* what() const noexcept override;
};

class ResultCodeException : public ExceptionBase<ResultCodeException, Exception> {
 public:
  ResultCodeException(const char* file, int32 line, result_t code,
                      types::u16string_t message = types::u16string_t()) noexcept;
  const char* what() const noexcept override;
  // message + (": " when the message is not empty) + "0x" + 8 lower-case hex digits of
  // the code + " (" + the code's text + ")".
  types::u16string_t GetDescription() const override;
  result_t GetCode() const noexcept { return m_code; }

 private:
  result_t m_code;
};

class SystemException : public ResultCodeException {
 public:
  SystemException(const char* file, int32 line, result_t code,
                  types::u16string_t message = types::u16string_t()) noexcept;
  const char* what() const noexcept override;
};

// Thrown by the result-check macros (omu/rtl/check.h).
class InvalidResultException : public ResultCodeException {
 public:
  InvalidResultException(const char* file, int32 line, result_t code,
                         types::u16string_t message = types::u16string_t()) noexcept;
  const char* what() const noexcept override;
};

class InvalidArgumentException : public ResultCodeException {
 public:
  InvalidArgumentException(const char* file, int32 line,
                           types::u16string_t message = types::u16string_t()) noexcept;
  const char* what() const noexcept override;
};

// Thrown by omu::query_interface_cast; source "query_interface_cast", line 57.
class BadQueryInterfaceException : public ResultCodeException {
 public:
  BadQueryInterfaceException(result_t code, types::u16string_t message) noexcept;
  const char* what() const noexcept override;
};

}  // namespace omu

#include "omu/rtl/contract_violation.h"
