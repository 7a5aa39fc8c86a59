// Violated preconditions, invariants and postconditions. The creator translators give
// them codes of their own (0x80000073, 0x80000074, 0x80000075); nothing in this system
// throws them.
#pragma once

#include "omu/rtl/exception.h"

namespace omu {
namespace contract {

class RequireViolation : public ExceptionBase<RequireViolation, Exception> {
 public:
  RequireViolation(const char* file, int32 line, types::u16string_t message) noexcept;
  const char* what() const noexcept override;
};

class InvariantViolation : public ExceptionBase<InvariantViolation, Exception> {
 public:
  InvariantViolation(const char* file, int32 line, types::u16string_t message) noexcept;
  const char* what() const noexcept override;
};

class EnsureViolation : public ExceptionBase<EnsureViolation, Exception> {
 public:
  EnsureViolation(const char* file, int32 line, types::u16string_t message) noexcept;
  const char* what() const noexcept override;
};

}  // namespace contract
}  // namespace omu
