// omu::detail::FormatSpec: how one number or string is written into a
// framework string by the writers of omu/datetime/number_text.h.
#pragma once

#include "omu/types.h"

namespace omu {
namespace detail {

struct FormatSpec {
  // Minimum number of characters of the whole field, prefix included.
  uint32 width = 0;
  // Base of integers, 2 to 36 (values outside are clamped).
  uint32 radix = 10;
  // Strings: at most this many characters; negative: the whole string.
  int32 precision = -1;
  // > 0: padding before the prefix; 0: between prefix and digits (strings:
  // before the text); < 0: after the digits or text.
  int32 alignment = 1;
  // Padding character as a code point.
  uint32 fill = ' ';
  // Write "0x" (radix 16) or "0" (radix 8) when the caller gives no prefix.
  bool showbase = false;
};

}  // namespace detail
}  // namespace omu
