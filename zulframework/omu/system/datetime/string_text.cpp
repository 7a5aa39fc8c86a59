/*
 * Appends multibyte text to a UTF-16 string with an optional length limit and padding.
 * AppendStringWide measures the source and places the padding; WidenAndAppend decodes one code
 * point at a time and reports the units it added, which can differ from the bytes it read.
 */
#include <cstring>

#include "../text/multibyte_codec.h"
#include "omu/datetime/number_text.h"
#include "omu/text/conversions.h"
#include "padding_unit.h"

namespace omu {
namespace detail {

uint32 WidenAndAppend(types::u16string_t& out, const char* text, std::size_t count) {
  out.reserve_extra(count);
  const std::size_t before = out.size();
  std::size_t i = 0;
  while (i < count) {
    // Zero bytes inside the counted range are copied here, so a decoded length of 0 below can
    // simply end the loop.
    if (text[i] == 0) {
      out.push_back(u'\0');
      ++i;
      continue;
    }
    uint32 codePoint = 0;
    const std::size_t length = text::detail::DecodeMultibyte(text + i, count - i, &codePoint);
    if (length == 0) break;
    char16_t units[2];
    // A code point above U+FFFF appends two units, a surrogate pair.
    out.append(units, text::EncodeUtf16(codePoint, units));
    i += length;
  }
  return static_cast<uint32>(out.size() - before);
}

uint32 AppendStringWide(types::u16string_t& out, const FormatSpec& spec, const char* text) {
  // Null text keeps count at 0, so it is never dereferenced and only padding is appended.
  std::size_t count = 0;
  if (text) {
    // Precision limits the bytes read. strnlen stops at that limit, so text need not be terminated
    // within it.
    count = spec.precision < 0 ? std::strlen(text)
                               : strnlen(text, static_cast<std::size_t>(spec.precision));
  }
  std::size_t padding = spec.width > count ? spec.width - count : 0;
  char16_t unit = 0;
  if (padding > 0 && !PaddingUnit(spec.fill, &unit)) padding = 0;
  out.reserve_extra(count + padding);
  if (spec.alignment >= 0) out.append(padding, unit);
  const uint32 widened = WidenAndAppend(out, text, count);
  if (spec.alignment < 0) out.append(padding, unit);
  return static_cast<uint32>(padding) + widened;
}

}  // namespace detail
}  // namespace omu
