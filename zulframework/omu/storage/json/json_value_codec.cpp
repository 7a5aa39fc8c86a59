/*
 * Converts typed variants to the text of a JSON value and back. Both directions switch on the
 * variant's base tag: encoding appends to the caller's text and reports whether it needs quotes,
 * decoding parses into a local variant that is stored into the target at the very end. The text
 * carries no type, so decoding depends on the tag the target already has. The helpers come in
 * pairs, one appending and one parsing, and a change to one side of a pair must be matched on the
 * other.
 */
#include "json_value_codec.h"

#include <cstdio>
#include <cstring>

#include "json_utf8.h"
#include "omu/serialization/storage/value_store.h"
#include "omu/text/conversions.h"
#include "win32/system_time.h"

namespace services {
namespace json_detail {

using omu::result_t;
using omu::uint32;
using omu::uint64;
using omu::types::string_t;
using omu::types::variant_t;
namespace vt = omu::types;

namespace {

// Digits come out lowest first, so the buffer is filled from its end backwards. The do-while makes
// zero give "0" instead of nothing. A 64-bit value has at most 20 digits, so 24 bytes also hold
// the sign.
void AppendDecimal(string_t* text, uint64 value, bool negative) {
  char digits[24];
  char* p = digits + sizeof(digits);
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  if (negative) *--p = '-';
  text->append(p, static_cast<string_t::size_type>(digits + sizeof(digits) - p));
}

template <class T>
void AppendSigned(string_t* text, T value) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the smallest value of each type valid, which has no
  // positive counterpart in that type. For int8 -128 the widened value is 0xFFFFFFFFFFFFFF80, and
  // 0 minus that is 128.
  const uint64 magnitude = negative ? 0 - static_cast<uint64>(static_cast<omu::int64>(value))
                                    : static_cast<uint64>(value);
  AppendDecimal(text, magnitude, negative);
}

void AppendHexBytes(string_t* text, const unsigned char* begin, const unsigned char* end) {
  static const char kHex[] = "0123456789abcdef";
  for (const unsigned char* p = begin; p != end; ++p) {
    // Each byte is followed by a blank, the last one included; ParseHexBytes skips blanks, so the
    // trailing one does no harm on reading.
    const char group[3] = {kHex[*p >> 4], kHex[*p & 15], ' '};
    text->append(group, 3);
  }
}

// UTF-16 to UTF-8 with surrogate pairs joined and lone surrogates kept as
// their 3-byte forms, so no text is refused.
void AppendUtf16AsUtf8(string_t* text, const omu::types::u16string_t& value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    uint32 unit = value[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 &&
        value[i + 1] <= 0xDFFF) {
      // Each half of the pair carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600. The extra step of i keeps the low half from being written a second time.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (value[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(text, unit);
  }
}

// The unset date-time (all bits set) has no calendar form; it is the empty text.
constexpr uint64 kUnsetDateTime = ~uint64{0};

result_t AppendDateTime(string_t* text, uint64 value) {
  if (value == kUnsetDateTime) return omu::sOk;
  FILETIME fileTime{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
  SYSTEMTIME st{};
  if (!FileTimeToSystemTime(&fileTime, &st)) return omu::errInvalidArgument;
  // A FILETIME counts units of 100 ns, so value % 10000 is the part below one millisecond, and
  // dividing by 10 makes it microseconds. A fraction of 1234567 units gives 123 ms and 4567 units,
  // written as 123456; the last digit is lost.
  const uint32 micros = (st.wMilliseconds * 1000u + static_cast<uint32>(value % 10000) / 10u) % 1000000u;
  char buffer[48];
  const int n = std::snprintf(buffer, sizeof(buffer), "%u-%02u-%02u %02u:%02u:%02u.%06u", st.wYear, st.wMonth,
                              st.wDay, st.wHour, st.wMinute, st.wSecond, micros);
  text->append(buffer, static_cast<string_t::size_type>(n));
  return omu::sOk;
}

// An optional '-' and at least one digit, nothing else; the value cut to 64
// bits (the caller cuts it to the tag's width).
bool ParseInteger(const char* text, std::size_t length, uint64* value) {
  std::size_t i = 0;
  const bool negative = length > 0 && text[0] == '-';
  if (negative) ++i;
  // Refuses both the empty text and a lone '-'.
  if (i == length) return false;
  uint64 result = 0;
  for (; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + static_cast<uint64>(text[i] - '0');
  }
  *value = negative ? 0 - result : result;
  return true;
}

bool ParseDouble(const char* text, std::size_t length, double* value) {
  char buffer[80];
  // The text comes with a length and need not end in a null, which sscanf needs, so it is copied;
  // 79 characters plus the terminator fill the buffer.
  if (length == 0 || length > 79) return false;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  int consumed = 0;
  // %n stores how many characters were read and does not count in sscanf's result. Comparing it
  // with the length refuses trailing text: "1.5x" converts, but only 3 of its 4 characters are
  // consumed.
  if (std::sscanf(buffer, "%le%n", value, &consumed) != 1) return false;
  return static_cast<std::size_t>(consumed) == length;
}

// Decimal fields separated by the given characters, nothing after the last.
bool ParseDateTime(const char* text, std::size_t length, uint64* value) {
  if (length == 0) {
    *value = kUnsetDateTime;
    return true;
  }
  // Entry f - 1 must stand before field f: two dashes in the date, a blank, two colons in the time
  // and the point before the microseconds.
  static const char kSeparators[] = "-- ::.";
  uint32 fields[7] = {};
  std::size_t i = 0;
  for (int f = 0; f < 7; ++f) {
    if (f > 0) {
      if (i == length || text[i] != kSeparators[f - 1]) return false;
      ++i;
    }
    const std::size_t start = i;
    uint64 number = 0;
    // At most ten digits are taken per field, so number cannot overflow 64 bits before the 32-bit
    // check below. An eleventh digit is left over and fails the next separator or the final length
    // check.
    while (i < length && text[i] >= '0' && text[i] <= '9' && i - start < 10) {
      number = number * 10 + static_cast<uint64>(text[i] - '0');
      ++i;
    }
    if (i == start || number > 0xFFFFFFFFu) return false;
    fields[f] = static_cast<uint32>(number);
  }
  if (i != length || fields[1] == 0 || fields[6] > 999999 || fields[0] > 0xFFFF) return false;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(fields[0]);
  st.wMonth = static_cast<WORD>(fields[1]);
  st.wDay = static_cast<WORD>(fields[2]);
  // The time fields are capped, not just cut to 16 bits: 65536 would otherwise become hour 0. The
  // cap of 0xFFFF is out of range and makes SystemTimeToFileTime fail.
  st.wHour = static_cast<WORD>(fields[3] > 0xFFFF ? 0xFFFF : fields[3]);
  st.wMinute = static_cast<WORD>(fields[4] > 0xFFFF ? 0xFFFF : fields[4]);
  st.wSecond = static_cast<WORD>(fields[5] > 0xFFFF ? 0xFFFF : fields[5]);
  // SYSTEMTIME holds whole milliseconds only, so the rest is added after the conversion in 100 ns
  // units: 123456 gives 123 ms here and 456 * 10 = 4560 units below.
  st.wMilliseconds = static_cast<WORD>(fields[6] / 1000);
  FILETIME fileTime{};
  if (!SystemTimeToFileTime(&st, &fileTime)) return false;
  *value = ((static_cast<uint64>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime) +
           static_cast<uint64>(fields[6] % 1000) * 10;
  return true;
}

// Each run of hex digits between blanks is one byte, whatever its length: "a" gives 0x0a and "1ff"
// gives 0xff, as only the low eight bits are kept. Empty or all-blank text gives no bytes and
// succeeds. On failure, bytes may already hold the groups before the bad one.
bool ParseHexBytes(const char* text, std::size_t length, vt::byte_vector_t* bytes) {
  std::size_t i = 0;
  while (i < length) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    uint32 group = 0;
    for (; i < length && text[i] != ' '; ++i) {
      const int digit = HexValue(text[i]);
      if (digit < 0) return false;
      // The mask keeps the last three digits, so a long run cannot grow the group without limit.
      group = ((group << 4) | static_cast<uint32>(digit)) & 0xFFF;
    }
    bytes->push_back(static_cast<unsigned char>(group & 0xFF));
  }
  return true;
}

}  // namespace

// The text is appended, not replaced, so the caller passes an empty string to get the value alone.
// The casts rely on value_ptr() pointing at the type that base_tag() names. No escaping happens
// here; WriteJsonString does that when the value is written out.
result_t EncodeJsonValue(const variant_t& value, string_t* text, bool* quoted) {
  const uint32 tag = value.base_tag();
  const void* p = value.value_ptr();
  *quoted = false;
  switch (tag) {
    case vt::vtBool: text->append(*static_cast<const bool*>(p) ? "true" : "false"); return omu::sOk;
    case vt::vtInt8: AppendSigned(text, *static_cast<const omu::int8*>(p)); return omu::sOk;
    case vt::vtInt16: AppendSigned(text, *static_cast<const omu::int16*>(p)); return omu::sOk;
    case vt::vtInt32: AppendSigned(text, *static_cast<const omu::int32*>(p)); return omu::sOk;
    case vt::vtInt64: AppendSigned(text, *static_cast<const omu::int64*>(p)); return omu::sOk;
    case vt::vtUInt8: AppendDecimal(text, *static_cast<const omu::uint8*>(p), false); return omu::sOk;
    case vt::vtUInt16: AppendDecimal(text, *static_cast<const omu::uint16*>(p), false); return omu::sOk;
    case vt::vtUInt32: AppendDecimal(text, *static_cast<const omu::uint32*>(p), false); return omu::sOk;
    case vt::vtUInt64: AppendDecimal(text, *static_cast<const omu::uint64*>(p), false); return omu::sOk;
    // Ten digits after the point keep eleven significant ones, so 1.0 / 3 is written as
    // 3.3333333333e-01 and reads back as a slightly different number.
    case vt::vtDouble: {
      char buffer[64];
      const int n = std::snprintf(buffer, sizeof(buffer), "%.10e", *static_cast<const double*>(p));
      text->append(buffer, static_cast<string_t::size_type>(n));
      return omu::sOk;
    }
    case vt::vtDateTime: *quoted = true; return AppendDateTime(text, *static_cast<const uint64*>(p));
    case vt::vtString: *quoted = true; text->append(*static_cast<const string_t*>(p)); return omu::sOk;
    case vt::vtU16String:
      *quoted = true;
      AppendUtf16AsUtf8(text, *static_cast<const omu::types::u16string_t*>(p));
      return omu::sOk;
    case vt::vtByteRange: {
      const auto& range = *static_cast<const vt::byte_range_t*>(p);
      *quoted = true;
      AppendHexBytes(text, range.begin, range.end);
      return omu::sOk;
    }
    case vt::vtByteVector: {
      const auto& bytes = *static_cast<const vt::byte_vector_t*>(p);
      *quoted = true;
      AppendHexBytes(text, bytes.data(), bytes.data() + bytes.size());
      return omu::sOk;
    }
    default: return omu::errNotInitialized;
  }
}

// Every parse goes into the local variant first, and each failure returns before the store, so a
// bad text never reaches the target.
result_t DecodeJsonValue(const char* text, std::size_t length, variant_t* target) {
  variant_t read;
  const uint32 tag = target->base_tag();
  switch (tag) {
    case vt::vtBool:
      // Only the exact lower-case words count; the length test comes first, so memcmp stays within
      // the text.
      if (length == 4 && std::memcmp(text, "true", 4) == 0) {
        read.assign(true);
      } else if (length == 5 && std::memcmp(text, "false", 5) == 0) {
        read.assign(false);
      } else {
        return omu::errUnexpected;
      }
      break;
    case vt::vtInt8: case vt::vtInt16: case vt::vtInt32: case vt::vtInt64:
    case vt::vtUInt8: case vt::vtUInt16: case vt::vtUInt32: case vt::vtUInt64: {
      uint64 number = 0;
      if (!ParseInteger(text, length, &number)) return omu::errUnexpected;
      // The number is cut to the width of the tag without a range check: "300" read as uint8 gives
      // 44, and "-1" read as uint32 gives 0xFFFFFFFF.
      switch (tag) {
        case vt::vtInt8: read.assign(static_cast<omu::int8>(number)); break;
        case vt::vtInt16: read.assign(static_cast<omu::int16>(number)); break;
        case vt::vtInt32: read.assign(static_cast<omu::int32>(number)); break;
        case vt::vtInt64: read.assign(static_cast<omu::int64>(number)); break;
        case vt::vtUInt8: read.assign(static_cast<omu::uint8>(number)); break;
        case vt::vtUInt16: read.assign(static_cast<omu::uint16>(number)); break;
        case vt::vtUInt32: read.assign(static_cast<omu::uint32>(number)); break;
        default: read.assign(number); break;
      }
      break;
    }
    case vt::vtDouble: {
      double number = 0;
      if (!ParseDouble(text, length, &number)) return omu::errUnexpected;
      read.assign(number);
      break;
    }
    case vt::vtDateTime: {
      uint64 value = 0;
      if (!ParseDateTime(text, length, &value)) return omu::errUnexpected;
      // A date-time is held in a uint64 too, and plain assign is what the vtUInt64 case uses, so
      // the separate call is needed to mark the value as a date-time.
      read.assign_datetime(value);
      break;
    }
    case vt::vtString: read.assign(string_t(text, static_cast<string_t::size_type>(length))); break;
    case vt::vtU16String: {
      omu::types::u16string_t wide;
      const result_t converted = omu::text::detail::ConvertMbcsToUtf16(text, text + length, wide);
      // The converter's own code is passed on, so bad UTF-8 can be told from other text that does
      // not fit.
      if (converted != omu::sOk) return converted;
      read.assign(wide);
      break;
    }
    case vt::vtByteVector:
    case vt::vtByteRange: {
      // A byte range names the caller's bytes: the text must give exactly
      // that many (fixed-size fields such as identifiers read this way).
      vt::byte_vector_t bytes;
      if (!ParseHexBytes(text, length, &bytes)) return omu::errUnexpected;
      read.assign(bytes);
      break;
    }
    default: return omu::errNotInitialized;
  }
  return omu::storage::StoreReadValue(target, read);
}

}  // namespace json_detail
}  // namespace services
