// Fixed-width integer names and the result type shared by every framework interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace omu {

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;

// Result of every interface operation: 0 success, 1 "False", bit 31 set marks failure;
// bits 16..30 are the facility (0 framework, 1 platform).
using result_t = std::int32_t;

constexpr result_t sOk = 0;
constexpr result_t sFalse = 1;

constexpr bool Succeeded(result_t r) { return r >= 0; }
constexpr bool Failed(result_t r) { return r < 0; }

}  // namespace omu
