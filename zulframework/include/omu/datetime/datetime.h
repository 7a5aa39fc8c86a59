// omu::datetime_t: an instant as the unsigned count of 100-ns intervals since
// 1601-01-01 00:00 UTC, kept as its low and high 32-bit halves in that order
// (8 bytes, the layout that records and streams carry).
//
// All 64 bits set means "not set"; the default constructor makes that value.
// Arithmetic wraps modulo 2^64 like the unsigned count it is.
#pragma once

#include "omu/types.h"

namespace omu {

struct datetime_t {
  static constexpr uint64 kNotSet = ~uint64{0};
  static constexpr uint64 kTicksPerMillisecond = 10000;
  static constexpr uint64 kTicksPerSecond = 10000000;
  static constexpr uint64 kTicksPerMinute = 600000000;

  constexpr datetime_t() noexcept : low(0xFFFFFFFFu), high(0xFFFFFFFFu) {}
  constexpr datetime_t(uint32 lowPart, uint32 highPart) noexcept : low(lowPart), high(highPart) {}
  static constexpr datetime_t FromValue(uint64 value) noexcept {
    return datetime_t(static_cast<uint32>(value), static_cast<uint32>(value >> 32));
  }

  constexpr uint64 GetValue() const noexcept { return (uint64{high} << 32) | low; }
  constexpr bool IsSet() const noexcept { return GetValue() != kNotSet; }

  // This instant moved by ticks 100-ns units.
  constexpr datetime_t operator+(uint64 ticks) const noexcept {
    return FromValue(GetValue() + ticks);
  }
  datetime_t& operator+=(uint64 ticks) noexcept { return *this = *this + ticks; }

  friend constexpr bool operator==(const datetime_t& a, const datetime_t& b) noexcept {
    return a.GetValue() == b.GetValue();
  }
  friend constexpr bool operator!=(const datetime_t& a, const datetime_t& b) noexcept {
    return !(a == b);
  }
  friend constexpr bool operator<(const datetime_t& a, const datetime_t& b) noexcept {
    return a.GetValue() < b.GetValue();
  }

  uint32 low;
  uint32 high;
};

static_assert(sizeof(datetime_t) == 8, "datetime_t is the 8-byte count");

}  // namespace omu
