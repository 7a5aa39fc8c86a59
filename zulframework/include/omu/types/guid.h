// omu::guid_t: a 16-byte identifier, compared and ordered by its bytes taken as
// unsigned values from the first on (omu::GuidLess is that order as a functor).
// A value-initialised guid_t is all zeros.
#pragma once

#include <cstring>

#include "omu/types.h"

namespace omu {

struct guid_t {
  uint8 bytes[16];

  friend bool operator==(const guid_t& a, const guid_t& b) noexcept {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
  }
  friend bool operator!=(const guid_t& a, const guid_t& b) noexcept { return !(a == b); }
  friend bool operator<(const guid_t& a, const guid_t& b) noexcept {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) < 0;
  }
};

struct GuidLess {
  bool operator()(const guid_t& a, const guid_t& b) const noexcept { return a < b; }
};

}  // namespace omu
