/*
 * Reads a registry value into the type the caller's variant carries. ReadValue picks a reader by
 * the variant's base tag, or hands the text to a converter when one is given. The readers first
 * ask for the value's type and size, then fetch the data in a second call, so a value that grows
 * in between comes back as a mapped registry error and not as cut data. Integers, booleans and
 * date-times share one path: ReadNumber yields a 64-bit pattern and StoreNumber narrows it to the
 * target.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "omu/result_codes.h"
#include "omu/rtl/result.h"
#include "omu/text/conversions.h"
#include "omu/types/vector.h"
#include "registry_value_io.h"

namespace services {
namespace registry_storage {

using omu::int64;
using omu::result_t;
using omu::uint32;
using omu::uint64;
using omu::types::variant_t;
namespace vt = omu::types;

namespace {

// Texts of fewer bytes than this are read as numbers.
constexpr DWORD kNumberTextLimit = 255;
// A text that passes the limit test has at most 254 bytes, so it fits this buffer with a byte to
// spare.
constexpr DWORD kTextBuffer = 255;
// The Win32 error that a text read of a value of another type reports.
constexpr uint32 kInvalidDataError = 12;

result_t Mapped(LSTATUS status) { return omu::ResultFromWin32Error(static_cast<uint32>(status)); }

// Passing no data buffer makes the registry report only the type and the size in bytes; for a text
// that size includes a stored terminator.
LSTATUS QueryShape(HKEY key, const char* name, DWORD* type, DWORD* size) {
  *type = REG_NONE;
  *size = 0;
  return RegQueryValueExA(key, name, nullptr, type, nullptr, size);
}

// The bytes of a value of at most capacity bytes, zero-padded.
result_t ReadFixed(HKEY key, const char* name, void* out, DWORD capacity) {
  // Clearing first lets a value shorter than capacity read as if padded: a one-byte binary 05 read
  // with capacity 4 leaves 05 00 00 00, which is 5 on a little-endian machine.
  std::memset(out, 0, capacity);
  DWORD size = capacity;
  return Mapped(RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(out), &size));
}

// A decimal integer, optionally signed and surrounded by white space, within
// [min, max] (negative numbers as their two's complement bits).
bool ParseInteger(const char* text, std::size_t length, int64 min, uint64 max, uint64* bits) {
  // The white-space loops test *p before strchr because strchr also finds the terminating 0 of its
  // set, so a 0 byte would otherwise count as white space.
  const char* p = text;
  const char* end = text + length;
  while (p < end && *p && std::strchr(" \t\r\n\v\f", *p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // At least one digit must follow the sign; an empty text, blanks alone or "-" are refused here.
  if (p == end || *p < '0' || *p > '9') return false;
  uint64 magnitude = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    // Tests for overflow before multiplying. With the largest uint64, 18446744073709551615, the
    // last digit 5 gives (max - 5) / 10 = 1844674407370955161, equal to the magnitude so far, and
    // passes; a last digit of 6 gives ...160 and is refused.
    if (magnitude > (std::numeric_limits<uint64>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  while (p < end && *p && std::strchr(" \t\r\n\v\f", *p)) ++p;
  // Anything left after the number and its trailing blanks, as in "12x", makes the whole text
  // invalid.
  if (p != end) return false;
  if (negative) {
    // The magnitude of min, formed without negating min itself, which would overflow. For the
    // int32 minimum: -(-2147483648 + 1) + 1 = 2147483648.
    const uint64 limit = static_cast<uint64>(-(min + 1)) + 1;
    if (magnitude > limit) return false;
    *bits = static_cast<uint64>(0) - magnitude;
    return true;
  }
  if (magnitude > max) return false;
  *bits = magnitude;
  return true;
}

// A number kept as REG_DWORD / REG_BINARY / REG_QWORD of at most width bytes,
// or as a numeric text.
result_t ReadNumber(HKEY key, const char* name, DWORD width, uint64* bits) {
  // Chooses by type and size: a binary form that fits is taken as bits, a short REG_SZ is parsed,
  // and the rest fails, with the more-data error if it is larger than width and as an invalid type
  // otherwise. A REG_QWORD of 8 bytes asked for with width 4 therefore gives the more-data error.
  DWORD type = 0, size = 0;
  const LSTATUS status = QueryShape(key, name, &type, &size);
  if (status != ERROR_SUCCESS) return Mapped(status);
  const bool binaryFits =
      size <= width && (type == REG_DWORD || type == REG_BINARY || (width == 8 && type == REG_QWORD));
  if (binaryFits) {
    // Must start as 0: with width 4 ReadFixed touches only the first four bytes. The upper half
    // stays 0, so a REG_DWORD of 0xFFFFFFFF read for an int64 becomes 4294967295, not -1.
    uint64 value = 0;
    const result_t result = ReadFixed(key, name, &value, width);
    if (omu::Failed(result)) return result;
    *bits = value;
    return omu::sOk;
  }
  if (type == REG_SZ && size < kNumberTextLimit) {
    char text[kTextBuffer];
    DWORD got = sizeof(text);
    const LSTATUS read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &got);
    if (read != ERROR_SUCCESS) return Mapped(read);
    // Registry texts may be stored without a terminator, so the length is bounded by the bytes
    // received.
    const std::size_t length = ::strnlen(text, got);
    // The range follows width, not the exact target type: each target of 32 bits or fewer accepts
    // -2147483648 to 4294967295, and StoreNumber then truncates. The text "300" for an int8 parses
    // and is stored as 44 (0x12C cut to 0x2C).
    const bool ok = width == 4 ? ParseInteger(text, length, std::numeric_limits<omu::int32>::min(),
                                              std::numeric_limits<uint32>::max(), bits)
                               : ParseInteger(text, length, std::numeric_limits<int64>::min(),
                                              std::numeric_limits<uint64>::max(), bits);
    return ok ? omu::sOk : omu::errInvalidType;
  }
  if (size > width) return Mapped(ERROR_MORE_DATA);
  return omu::errInvalidType;
}

// A reference variant is written through to the caller's variable, sizeof(T) bytes of it, so T
// must be exactly the type the tag names. Otherwise the variant itself takes the value.
template <class T>
void Put(variant_t* target, T v) {
  if (target->is_ref()) {
    std::memcpy(target->value_ptr(), &v, sizeof(v));
  } else {
    target->assign(v);
  }
}

// Stores bits truncated to the width of tag.
void StoreNumber(variant_t* target, uint32 tag, uint64 bits) {
  switch (tag) {
    // A bool is tested against zero over all 64 bits instead of being truncated, so 256 gives true
    // although its low byte is 0. Through a reference it is stored as one byte, 0 or 1.
    case vt::vtBool:
      if (target->is_ref()) {
        *static_cast<unsigned char*>(target->value_ptr()) = bits != 0 ? 1 : 0;
      } else {
        target->assign(bits != 0);
      }
      break;
    case vt::vtInt8: Put(target, static_cast<omu::int8>(bits)); break;
    case vt::vtInt16: Put(target, static_cast<omu::int16>(bits)); break;
    case vt::vtInt32: Put(target, static_cast<omu::int32>(bits)); break;
    case vt::vtUInt8: Put(target, static_cast<omu::uint8>(bits)); break;
    case vt::vtUInt16: Put(target, static_cast<omu::uint16>(bits)); break;
    case vt::vtUInt32: Put(target, static_cast<uint32>(bits)); break;
    case vt::vtInt64: Put(target, static_cast<int64>(bits)); break;
    case vt::vtUInt64: Put(target, bits); break;
    // ReadValue sends just one other tag here, vtDateTime, whose 64 bits are stored unchanged.
    default:
      if (target->is_ref()) {
        std::memcpy(target->value_ptr(), &bits, sizeof(bits));
      } else {
        target->assign_datetime(bits);
      }
      break;
  }
}

result_t ReadDouble(HKEY key, const char* name, variant_t* target) {
  DWORD type = 0, size = 0;
  const LSTATUS status = QueryShape(key, name, &type, &size);
  if (status != ERROR_SUCCESS) return Mapped(status);
  // The size alone decides; the registry type is not consulted. WriteValue stores a double as 8
  // bytes of REG_BINARY, which this reads back bit for bit.
  if (size != sizeof(double)) return omu::errInvalidType;
  double value = 0;
  const result_t result = ReadFixed(key, name, &value, sizeof(value));
  if (omu::Failed(result)) return result;
  Put(target, value);
  return omu::sOk;
}

// A REG_DWORD (unsigned) or REG_QWORD (signed) as "%lld" text.
result_t NumberText(HKEY key, const char* name, DWORD type, char (&text)[32]) {
  // Wide enough for both forms: 0xFFFFFFFF as REG_DWORD prints "4294967295", while a REG_QWORD
  // with all bits set prints "-1". The longest text, "-9223372036854775808", has 20 characters,
  // well inside the 32 bytes.
  long long number = 0;
  if (type == REG_DWORD) {
    uint32 value = 0;
    const result_t result = ReadFixed(key, name, &value, sizeof(value));
    if (omu::Failed(result)) return result;
    number = value;
  } else {
    int64 value = 0;
    const result_t result = ReadFixed(key, name, &value, sizeof(value));
    if (omu::Failed(result)) return result;
    number = value;
  }
  std::snprintf(text, sizeof(text), "%lld", number);
  return omu::sOk;
}

// Gives the string to fill. A variant that is neither a reference nor already a string is first
// turned into an empty one, because as() needs the matching type; a reference is left bound to the
// caller's string.
vt::string_t& StringTarget(variant_t* target) {
  if (!target->is_ref() && target->tag() != vt::vtString) target->assign(vt::string_t());
  return target->as<vt::string_t>();
}

// The UTF-16 counterpart of StringTarget, under the same rules.
vt::u16string_t& WideTarget(variant_t* target) {
  if (!target->is_ref() && target->tag() != vt::vtU16String) target->assign(vt::u16string_t());
  return target->as<vt::u16string_t>();
}

result_t ReadNarrowText(HKEY key, const char* name, variant_t* target) {
  DWORD type = 0, size = 0;
  const LSTATUS status = QueryShape(key, name, &type, &size);
  if (status != ERROR_SUCCESS) return Mapped(status);
  // Numbers are accepted for a text target and formatted in decimal; other types except REG_SZ are
  // refused.
  if (type == REG_DWORD || type == REG_QWORD) {
    char text[32];
    const result_t result = NumberText(key, name, type, text);
    if (omu::Failed(result)) return result;
    StringTarget(target).assign(text);
    return omu::sOk;
  }
  if (type != REG_SZ) return omu::ResultFromWin32Error(kInvalidDataError);
  vt::string_t& out = StringTarget(target);
  // Reads into a separate string so that a failed read leaves the contents of out alone. It uses
  // the allocator of out, so the swap exchanges buffers of the same origin.
  vt::string_t text(out.get_allocator());
  text.resize(size);
  DWORD got = size;
  const LSTATUS read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &got);
  if (read != ERROR_SUCCESS) return Mapped(read);
  // Drops the terminator and anything behind it: "abc" stored with its terminator arrives as 4
  // bytes and is cut to 3.
  text.resize(::strnlen(text.data(), got));
  out.swap(text);
  return omu::sOk;
}

// The W functions take a UTF-16 name, so the multibyte name has to be converted before each use.
result_t WideName(const char* name, vt::u16string_t* wide) {
  return omu::text::detail::ConvertMbcsToUtf16(name, name + std::strlen(name), *wide);
}

// The whole value through the W form, named by the UTF-16 form of name: its
// type and bytes.
result_t ReadWide(HKEY key, const char* name, DWORD* type, vt::byte_vector_t* bytes) {
  vt::u16string_t wideName;
  const result_t converted = WideName(name, &wideName);
  if (omu::Failed(converted)) return converted;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(key, wideName.c_str(), nullptr, type, nullptr, &size);
  if (status != ERROR_SUCCESS) return Mapped(status);
  bytes->resize(size);
  status = RegQueryValueExW(key, wideName.c_str(), nullptr, type, bytes->data(), &size);
  if (status != ERROR_SUCCESS) return Mapped(status);
  // The value may have shrunk since the first call; size now holds the bytes actually delivered.
  bytes->resize(size);
  return omu::sOk;
}

// UTF-16 units of bytes, up to the first 0 unit when cut is set.
vt::u16string_t UnitsOf(const vt::byte_vector_t& bytes, bool cut) {
  // An odd trailing byte is dropped by the division: 7 bytes give 3 units. The copy by memcpy
  // avoids reading a byte buffer through a char16_t pointer.
  std::size_t units = bytes.size() / sizeof(char16_t);
  vt::u16string_t text;
  text.resize(units);
  if (units) std::memcpy(text.data(), bytes.data(), units * sizeof(char16_t));
  if (cut) {
    std::size_t length = 0;
    while (length < units && text.data()[length] != 0) ++length;
    text.resize(length);
  }
  return text;
}

result_t ReadWideText(HKEY key, const char* name, variant_t* target, omu::IAllocator* allocator) {
  // The text is built completely in a local before WideTarget touches the variant, so an error on
  // the way leaves the target unchanged. For a number the bytes already read are ignored and
  // NumberText fetches the value again.
  DWORD type = 0;
  vt::byte_vector_t bytes{omu::Allocator<unsigned char>(allocator)};
  const result_t result = ReadWide(key, name, &type, &bytes);
  if (omu::Failed(result)) return result;
  vt::u16string_t text;
  if (type == REG_DWORD || type == REG_QWORD) {
    char digits[32];
    const result_t formatted = NumberText(key, name, type, digits);
    if (omu::Failed(formatted)) return formatted;
    text.assign(omu::text::ToUtf16(digits));
  } else if (type == REG_SZ) {
    text = UnitsOf(bytes, true);
  } else {
    return omu::ResultFromWin32Error(kInvalidDataError);
  }
  vt::u16string_t& out = WideTarget(target);
  out.assign(text.data(), text.size());
  return omu::sOk;
}

result_t ReadIntoRange(HKEY key, const char* name, const vt::byte_range_t& range) {
  // The caller's range is a fixed buffer and is never resized. A larger value fails with the
  // more-data error; a shorter one fills the front, and an empty one succeeds without writing.
  const DWORD capacity = static_cast<DWORD>(range.end - range.begin);
  DWORD type = 0, size = 0;
  const LSTATUS status = QueryShape(key, name, &type, &size);
  if (status != ERROR_SUCCESS) return Mapped(status);
  if (size > capacity) return Mapped(ERROR_MORE_DATA);
  if (size == 0) return omu::sOk;
  DWORD got = capacity;
  return Mapped(RegQueryValueExA(key, name, nullptr, nullptr, const_cast<BYTE*>(range.begin), &got));
}

result_t ReadByteVector(HKEY key, const char* name, vt::byte_vector_t& out) {
  DWORD type = 0, size = 0;
  LSTATUS status = QueryShape(key, name, &type, &size);
  if (status != ERROR_SUCCESS) return Mapped(status);
  // Takes bytes of whatever registry type. As with narrow text, a local vector on the same
  // allocator is filled first and swapped in only on success.
  vt::byte_vector_t bytes(size, out.get_allocator());
  status = RegQueryValueExA(key, name, nullptr, nullptr, bytes.data(), &size);
  if (status != ERROR_SUCCESS) return Mapped(status);
  bytes.resize(size);
  out.swap(bytes);
  return omu::sOk;
}

// An empty variant takes the value's own type.
result_t ReadUntyped(HKEY key, const char* name, variant_t* target, omu::IAllocator* allocator) {
  DWORD type = 0;
  vt::byte_vector_t bytes{omu::Allocator<unsigned char>(allocator)};
  const result_t result = ReadWide(key, name, &type, &bytes);
  if (omu::Failed(result)) return result;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // A single text ends at its first 0 unit, but REG_MULTI_SZ below keeps its 0 units, since
      // they separate the strings in the list.
      target->assign(UnitsOf(bytes, true));
      return omu::sOk;
    case REG_MULTI_SZ:
      target->assign(UnitsOf(bytes, false));
      return omu::sOk;
    case REG_BINARY: {
      // The bytes read sit in the caller's temporary allocator; the copy given to the variant is
      // built with the vector's default one.
      vt::byte_vector_t copy;
      copy.assign(bytes.begin(), bytes.end());
      target->assign(copy);
      return omu::sOk;
    }
    case REG_DWORD: {
      uint32 value = 0;
      // The registry does not enforce the size of a REG_DWORD, so the copy is bounded on both
      // sides; missing bytes stay 0 and extra ones are ignored.
      std::memcpy(&value, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof(value)));
      target->assign(value);
      return omu::sOk;
    }
    case REG_QWORD: {
      int64 value = 0;
      std::memcpy(&value, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof(value)));
      target->assign(value);
      return omu::sOk;
    }
    // A value of another type counts as read, and the variant stays empty.
    default:
      return omu::sOk;
  }
}

// A REG_SZ value's text handed to the converter.
result_t ReadConverted(HKEY key, const char* name, variant_t* target, omu::IStorageValueConverter* converter,
                       omu::IAllocator* allocator) {
  DWORD type = 0, size = 0;
  LSTATUS status = QueryShape(key, name, &type, &size);
  if (status != ERROR_SUCCESS) return Mapped(status);
  if (type != REG_SZ) return omu::errInvalidType;
  // Running out of memory for the temporary text is reported as a code, as the caller expects
  // results and not std::bad_alloc.
  vt::string_t text{omu::Allocator<char>(allocator)};
  try {
    text.resize(size);
  } catch (const std::bad_alloc&) {
    return omu::errUnspecified;
  }
  status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size);
  if (status != ERROR_SUCCESS) return Mapped(status);
  text.resize(::strnlen(text.data(), size));
  return converter->FromText(text.c_str(), static_cast<uint32>(text.size()), target);
}

}  // namespace

result_t ReadValue(HKEY key, const char* name, variant_t* value, omu::storage_option_t option,
                   omu::IAllocator* allocator) {
  // A variant tagged with the bare by-reference mark names no type to read into. This test comes
  // before the converter is considered.
  if (value->tag() == vt::vtByRef) ThrowInvalidArgument(__LINE__);
  // A non-zero option is the address of an IStorageValueConverter and overrides the choice by tag,
  // even for the tags that are otherwise skipped.
  if (option) return ReadConverted(key, name, value, reinterpret_cast<omu::IStorageValueConverter*>(option), allocator);
  const uint32 tag = value->base_tag();
  switch (tag) {
    case vt::vtEmpty:
      return ReadUntyped(key, name, value, allocator);
    // These tags succeed without touching the registry, so success here does not show that the
    // value exists.
    case vt::vtNull:
    case vt::vtObject:
    case vt::vtRecord:
      return omu::sOk;
    case vt::vtBool:
    case vt::vtInt8:
    case vt::vtInt16:
    case vt::vtInt32:
    case vt::vtUInt8:
    case vt::vtUInt16:
    case vt::vtUInt32:
    case vt::vtInt64:
    case vt::vtUInt64:
    case vt::vtDateTime: {
      // Selects how many bytes ReadNumber may accept and which range a numeric text must lie in.
      const bool wide = tag == vt::vtInt64 || tag == vt::vtUInt64 || tag == vt::vtDateTime;
      uint64 bits = 0;
      const result_t result = ReadNumber(key, name, wide ? 8 : 4, &bits);
      if (omu::Failed(result)) return result;
      StoreNumber(value, tag, bits);
      return omu::sOk;
    }
    case vt::vtDouble: return ReadDouble(key, name, value);
    case vt::vtString: return ReadNarrowText(key, name, value);
    case vt::vtU16String: return ReadWideText(key, name, value, allocator);
    case vt::vtByteRange: return ReadIntoRange(key, name, value->as<vt::byte_range_t>());
    case vt::vtByteVector: {
      if (!value->is_ref() && value->tag() != vt::vtByteVector) value->assign(vt::byte_vector_t());
      return ReadByteVector(key, name, value->as<vt::byte_vector_t>());
    }
    default:
      return omu::errInvalidType;
  }
}

}  // namespace registry_storage
}  // namespace services
