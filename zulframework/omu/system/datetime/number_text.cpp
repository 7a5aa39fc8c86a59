/*
 * Formats unsigned integers and ready-made digit strings into narrow or UTF-16 text, padded to a
 * field width. The exported functions only pick the character type; AppendInteger produces the
 * digits and a base prefix, and AppendField lays out prefix, padding and digits. The result is the
 * number of code units appended.
 */
#include "omu/datetime/number_text.h"

#include <algorithm>

#include "padding_unit.h"

namespace omu {
namespace detail {
namespace {

template <class C>
uint32 AppendField(types::basic_string_t<C>& out, const FormatSpec& spec, const C* prefix,
                   uint32 prefixLength, const C* digits, uint32 digitCount) {
  // Added in 64 bits, so two large 32-bit lengths cannot wrap and cause false padding.
  const uint64 used = uint64{prefixLength} + digitCount;
  uint64 padding = spec.width > used ? spec.width - used : 0;
  C unit{};
  // A fill that does not fit one code unit drops the padding, and the field comes out narrower
  // than its width.
  if (padding > 0 && !PaddingUnit(spec.fill, &unit)) padding = 0;
  out.reserve_extra(static_cast<std::size_t>(used + padding));
  // Alignment decides where the padding goes. With prefix 0x, digits 42, width 6 and fill *, a
  // positive alignment gives **0x42, zero gives 0x**42 and a negative one gives 0x42**.
  if (spec.alignment > 0) out.append(static_cast<std::size_t>(padding), unit);
  out.append(prefix, prefixLength);
  if (spec.alignment == 0) out.append(static_cast<std::size_t>(padding), unit);
  out.append(digits, digitCount);
  if (spec.alignment < 0) out.append(static_cast<std::size_t>(padding), unit);
  return static_cast<uint32>(used + padding);
}

template <class C>
uint32 AppendInteger(types::basic_string_t<C>& out, const FormatSpec& spec, uint32 value,
                     uint32 radix, const C* prefix, uint32 prefixLength) {
  static constexpr C kHexBase[] = {'0', 'x'};
  // Radix 0 would divide by zero below, and radix 1 would never shrink the value.
  radix = std::min(std::max(radix, 2u), kMaxRadix);
  // A prefix from the caller wins over showbase. Radix 8 uses only the first character of
  // kHexBase, the 0.
  if (prefixLength == 0 && spec.showbase && (radix == 16 || radix == 8)) {
    prefix = kHexBase;
    prefixLength = radix == 16 ? 2 : 1;
  }
  // 32 digits are enough for the largest uint32 in radix 2, the longest case.
  C digits[32];
  C* first = digits + sizeof digits / sizeof digits[0];
  // Digits come out lowest first, so the buffer is filled from its end: 66 in radix 16 stores 2,
  // then 4 before it. Testing after the first pass gives value 0 its single digit.
  do {
    *--first = static_cast<C>(kDigitSet[value % radix]);
    value /= radix;
  } while (value != 0);
  const uint32 digitCount = static_cast<uint32>(digits + sizeof digits / sizeof digits[0] - first);
  return AppendField(out, spec, prefix, prefixLength, first, digitCount);
}

}  // namespace

uint32 AppendIntegerNarrow(types::string_t& out, const FormatSpec& spec, uint32 value, uint32 radix,
                           const char* prefix, uint32 prefixLength) {
  return AppendInteger(out, spec, value, radix, prefix, prefixLength);
}

uint32 AppendIntegerWide(types::u16string_t& out, const FormatSpec& spec, uint32 value,
                         uint32 radix, const char16_t* prefix, uint32 prefixLength) {
  return AppendInteger(out, spec, value, radix, prefix, prefixLength);
}

uint32 AppendFieldNarrow(types::string_t& out, const FormatSpec& spec, const char* prefix,
                         uint32 prefixLength, const char* digits, uint32 digitCount) {
  return AppendField(out, spec, prefix, prefixLength, digits, digitCount);
}

uint32 AppendFieldWide(types::u16string_t& out, const FormatSpec& spec, const char16_t* prefix,
                       uint32 prefixLength, const char16_t* digits, uint32 digitCount) {
  return AppendField(out, spec, prefix, prefixLength, digits, digitCount);
}

}  // namespace detail
}  // namespace omu
