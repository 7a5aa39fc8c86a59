/*
 * Defines the exceptions for broken preconditions, invariants and postconditions. They pass their
 * source position and message to the base and differ in type and what() text; TranslateCurrent
 * picks the result code by that type.
 */
#include "omu/rtl/contract_violation.h"

#include <utility>

namespace omu {
namespace contract {

RequireViolation::RequireViolation(const char* file, int32 line,
                                   types::u16string_t message) noexcept
    : ExceptionBase(file, line, std::move(message)) {}

// GetDisplayText puts this name at the front of the text it builds.
const char* RequireViolation::what() const noexcept { return "RequireViolation"; }

InvariantViolation::InvariantViolation(const char* file, int32 line,
                                       types::u16string_t message) noexcept
    : ExceptionBase(file, line, std::move(message)) {}

const char* InvariantViolation::what() const noexcept { return "InvariantViolation"; }

EnsureViolation::EnsureViolation(const char* file, int32 line,
                                 types::u16string_t message) noexcept
    : ExceptionBase(file, line, std::move(message)) {}

const char* EnsureViolation::what() const noexcept { return "EnsureViolation"; }

}  // namespace contract
}  // namespace omu
