/*
 * Converts between multibyte text and UTF-16. Both directions share one loop, driven by a step
 * function that handles a single character: without a target it only checks and measures, and with
 * one it writes. The converters report failure as result codes, which ToUtf16 turns into
 * exceptions.
 */
#include <cstring>
#include <new>
#include <typeinfo>

#include "multibyte_codec.h"
#include "omu/result_codes.h"
#include "omu/text/conversions.h"

namespace omu {
namespace text {
namespace detail {
namespace {

// One character's worth of a conversion: consumed input units and produced
// output units; consumed 0 means the input does not convert.
struct Step {
  std::size_t consumed;
  std::size_t produced;
};

Step MbcsToUtf16Step(const char* p, const char* last, char16_t* out) noexcept {
  // Zero is handled apart from the decoder, so a zero inside the range is converted like any
  // character and does not end the text.
  if (*p == 0) {
    if (out) out[0] = 0;
    return {1, 1};
  }
  char16_t units[2];
  uint32 codePoint = 0;
  const std::size_t length = DecodeMultibyte(p, static_cast<std::size_t>(last - p), &codePoint);
  if (length == 0) return {0, 0};
  // When only measuring, the units go to a local buffer so that their number is still known.
  const uint32 produced = EncodeUtf16(codePoint, out ? out : units);
  return {length, produced};
}

Step Utf16ToMbcsStep(const char16_t* p, const char16_t* last, char* out) noexcept {
  char bytes[8];
  char* target = out ? out : bytes;
  uint32 codePoint = p[0];
  std::size_t consumed = 1;
  // The length test keeps p[1] inside the range. A surrogate without its partner goes to the
  // encoder alone and fails if that produces nothing.
  if (codePoint >= 0xD800 && codePoint <= 0xDBFF && last - p >= 2 && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
    // The constant removes both surrogate bases and adds 0x10000: D83D DE00 gives 0x360F400 +
    // 0xDE00 - 0x35FDC00 = 0x1F600.
    codePoint = (codePoint << 10) + p[1] - 0x35FDC00;
    consumed = 2;
  }
  if (codePoint == 0) {
    target[0] = 0;
    return {1, 1};
  }
  const std::size_t produced = EncodeMultibyte(codePoint, target);
  if (produced == 0) return {0, 0};
  return {consumed, produced};
}

// Counts the output, sizes out, then converts: out is untouched unless the
// whole input converts.
template <class In, class Out, class StepFn>
result_t ConvertRange(const In* first, const In* last, types::basic_string_t<Out>& out, StepFn step) noexcept {
  std::size_t total = 0;
  for (const In* p = first; p < last;) {
    const Step s = step(p, last, nullptr);
    if (s.consumed == 0) return errInvalidArgument;
    p += s.consumed;
    total += s.produced;
  }
  try {
    out.resize_extra_at(total);
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  } catch (...) {
    return errUnexpected;
  }
  Out* target = out.data();
  for (const In* p = first; p < last;) {
    // No failure test is needed, since the same input has already passed the first loop.
    const Step s = step(p, last, target);
    p += s.consumed;
    target += s.produced;
  }
  return sOk;
}

}  // namespace

result_t ConvertMbcsToUtf16(const char* first, const char* last, types::u16string_t& out) noexcept {
  return ConvertRange(first, last, out, MbcsToUtf16Step);
}

result_t ConvertUtf16ToMbcs(const char16_t* first, const char16_t* last, types::string_t& out) noexcept {
  return ConvertRange(first, last, out, Utf16ToMbcsStep);
}

}  // namespace detail

types::u16string_t ToUtf16(const char* s) {
  types::u16string_t out;
  // Null gives an empty string, just as an empty text does.
  if (!s) return out;
  const result_t r = detail::ConvertMbcsToUtf16(s, s + std::strlen(s), out);
  if (r == errOutOfMemory) throw std::bad_alloc();
  if (Failed(r)) throw std::bad_cast();
  return out;
}

}  // namespace text
}  // namespace omu
