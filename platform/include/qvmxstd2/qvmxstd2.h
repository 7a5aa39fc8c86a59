// The two functions of the outside base library that the proxy imports.
//
// QVSTD_Check receives the outcome of one argument check with the checked
// expression's text and the caller's file and line; a false condition throws
// qvmxstd2::HostError (module "QVSTD", code qvmxstd2::kCheckFailedCode) and does
// not return, so callers need no guard after a check. QVERR_throwError always
// throws qvmxstd2::HostError for the given module and code; its two last words are
// carried in the error unchanged (the proxy passes 0 for both).
#pragma once

#include <cstdint>

#include "qvmxstd2/export.h"
#include "qvmxstd2/host_error.h"

QVMXSTD2_API void QVSTD_Check(bool condition, const char* expression, const char* file, int line);

[[noreturn]] QVMXSTD2_API void QVERR_throwError(const char16_t* module, int code, const char* file,
                                                int line, std::uint32_t argument1,
                                                std::uint32_t argument2);
