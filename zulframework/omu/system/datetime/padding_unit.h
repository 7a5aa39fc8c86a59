// The one code unit that a fill code point pads with, for narrow (UTF-8) and
// UTF-16 text; false when the fill is not exactly one unit of that text.
#pragma once

#include "omu/text/conversions.h"
#include "omu/types.h"

namespace omu {
namespace detail {

// One byte of UTF-8: the ASCII range, 0 included.
inline bool PaddingUnit(uint32 fill, char* out) {
  if (fill > 0x7F) return false;
  *out = static_cast<char>(fill);
  return true;
}

inline bool PaddingUnit(uint32 fill, char16_t* out) {
  char16_t units[2];
  if (fill > 0xFFFF || text::EncodeUtf16(fill, units) != 1) return false;
  *out = units[0];
  return true;
}

}  // namespace detail
}  // namespace omu
