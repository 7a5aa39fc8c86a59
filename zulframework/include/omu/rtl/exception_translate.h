// Translators from the exception being handled to a result code.
//
// Each translator is called inside a catch clause (normally `catch (...)`): it rethrows
// the current exception inside a try block of its own and returns the code of its kind.
// An exception of no known kind (neither omu::Exception nor std::exception) is not
// caught: it leaves the translator, and so the caller's catch clause, unchanged.
//
//   kind                                  ExceptionToResult   TranslateExceptionSilently,
//                                                             traced translators
//   omu::contract::RequireViolation       0x80000040          0x80000073
//   omu::contract::InvariantViolation     0x80000040          0x80000074
//   omu::contract::EnsureViolation        0x80000040          0x80000075
//   omu::ResultCodeException and below    its code            its code
//   other omu::Exception                  0x80000040          0x80000072
//   std::bad_alloc                        0x80000041          0x80000041
//   other std::exception                  0x80000040          0x80000072
//
// REQUIRES (all): an exception is being handled.
#pragma once

#include "omu/types.h"

namespace omu {

struct IServiceLocator;

// The untraced translation used by interface operations.
result_t ExceptionToResult();

namespace detail {

// The creator translation without tracing.
result_t TranslateExceptionSilently();

// The creator translation, traced at level 300 with prefix on the locator's tracer
// when the locator offers one; a null locator counts as one without a tracer.
result_t TranslateExceptionWithLocator(IServiceLocator* locator, const char* prefix);

// The prefix with which object creators trace the exceptions they translate.
constexpr const char* kConstructionExceptionPrefix = "Exception during object construction: ";

}  // namespace detail
}  // namespace omu
