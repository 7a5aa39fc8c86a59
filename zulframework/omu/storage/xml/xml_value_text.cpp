/*
 * Converts tagged values to XML text and back. ValueToText picks the text form by the base tag and
 * appends through the small helpers. TextToValue goes the other way: the tag of the caller's
 * variant picks the parser, and a referenced target is written only after parsing has succeeded.
 * Inside, sFalse marks a tag that cannot be read from text, which TextToValue reports as plain
 * success.
 */
#include "xml_value_text.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "omu/serialization/storage/value_store.h"
#include "omu/text/conversions.h"
#include "xml_chars.h"

namespace services {
namespace xml {

namespace vt = omu::types;
using omu::int16;
using omu::int32;
using omu::int8;
using omu::result_t;
using omu::uint16;
using omu::uint32;
using omu::uint64;
using omu::uint8;
using vt::variant_t;

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void AppendDecimal(uint64 value, std::string* text) {
  // The largest 64-bit number has 20 digits, so to_chars cannot run out of room and its error code
  // is not checked.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text->append(digits, end);
}

void AppendHex(const uint8* bytes, std::size_t size, std::string* text) {
  text->reserve(text->size() + 2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    // The high half comes first: byte 47 is written as "2F".
    text->push_back(kHexDigits[bytes[i] >> 4]);
    text->push_back(kHexDigits[bytes[i] & 0x0F]);
  }
}

result_t AppendUtf8(const char* text, std::size_t size, std::string* out) {
  // Checked before appending, so a refused text leaves out as it was.
  if (!IsXmlText(text, size)) return omu::errInvalidArgument;
  out->append(text, size);
  return omu::sOk;
}

result_t AppendUtf16(const vt::u16string_t& text, std::string* out) {
  // Pairs become four-byte sequences, so that every XML reader takes the text.
  vt::string_t narrow;
  const result_t converted = omu::text::detail::ConvertUtf16ToMbcs(text.data(), text.data() + text.size(), narrow);
  if (omu::Failed(converted)) return converted;
  // The converted text still has to pass the check for characters XML cannot carry.
  return AppendUtf8(narrow.data(), narrow.size(), out);
}

// Takes both letter cases, although AppendHex writes upper case only. -1 marks a character that is
// not a digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes hexadecimal pairs into out (room for length / 2 bytes).
bool DecodeHex(const char* text, std::size_t length, uint8* out) {
  // An odd length is refused before the loop, which would otherwise read text[i + 1] beyond the
  // given length. On a bad digit the earlier bytes are already in out, so callers decode into a
  // temporary.
  if (length % 2 != 0) return false;
  for (std::size_t i = 0; i < length; i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out[i / 2] = static_cast<uint8>(high << 4 | low);
  }
  return true;
}

// A fixed list keeps the result independent of the C locale, unlike isspace.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One unsigned number, decimal or "0x" hexadecimal, after white space; a sign is
// taken as scanf takes it. What follows the number is not looked at.
bool ParseNumber(const char* text, uint64* value) {
  while (IsBlank(*text)) ++text;
  // The prefix is recognised only without a sign: "-0x10" is taken as decimal, stops at the x and
  // gives 0.
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // The C library reads the sign, the prefix and the digits exactly as scanf.
  const char* first = text;
  if (!hex) {
    const char* p = first;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
  }
  char* end = nullptr;
  // A minus sign wraps in 64 bits: "-1" gives 18446744073709551615, whose low 32 bits AssignNumber
  // turns back into -1 for an Int32. Numbers too large come back as the greatest 64-bit value, not
  // as a failure.
  const unsigned long long parsed = std::strtoull(first, &end, hex ? 16 : 10);
  if (end == first) return false;
  *value = parsed;
  return true;
}

bool ParseDouble(const char* text, std::size_t length, double* value) {
  const char* p = text;
  const char* last = text + length;
  while (p < last && IsBlank(*p)) ++p;
  // from_chars accepts neither leading white space nor a plus sign, so both are skipped first.
  if (p < last && *p == '+') ++p;
  const auto parsed = std::from_chars(p, last, *value);
  // Text after the number is ignored, so "1.5abc" gives 1.5; a number out of range for a double is
  // refused.
  return parsed.ec == std::errc() && parsed.ptr != p;
}

// The number read into a held value of tag.
void AssignNumber(uint32 tag, uint64 n, variant_t* out) {
  // The narrow tags are cut from the low 32 bits: 300 read as UInt8 gives 44, and 4294967296 read
  // as a bool gives false.
  const uint32 low = static_cast<uint32>(n);
  switch (tag) {
    case vt::vtBool: out->assign(low != 0); break;
    case vt::vtInt8: out->assign(static_cast<int8>(low)); break;
    case vt::vtInt16: out->assign(static_cast<int16>(low)); break;
    case vt::vtInt32: out->assign(static_cast<int32>(low)); break;
    case vt::vtUInt8: out->assign(static_cast<uint8>(low)); break;
    case vt::vtUInt16: out->assign(static_cast<uint16>(low)); break;
    case vt::vtUInt32: out->assign(low); break;
    case vt::vtInt64: out->assign(static_cast<omu::int64>(n)); break;
    case vt::vtUInt64: out->assign(n); break;
    // Parse calls this only for its numeric tags, so the one left for the default is vtDateTime.
    default: out->assign_datetime(n); break;
  }
}

// Fills the caller's byte range from its start; the text must not hold more bytes.
result_t FillRange(const vt::byte_range_t& range, const char* text, std::size_t length) {
  const std::size_t room = static_cast<std::size_t>(range.end - range.begin);
  // Shorter text is allowed and leaves the tail alone: "0102" in a four-byte range sets the first
  // two bytes.
  if (length / 2 > room || length % 2 != 0) return omu::errInvalidType;
  // Decoding goes into a temporary, so a bad digit near the end leaves the caller's bytes
  // unchanged.
  std::string bytes(length / 2, '\0');
  if (!DecodeHex(text, length, reinterpret_cast<uint8*>(&bytes[0]))) return omu::errInvalidType;
  if (!bytes.empty()) std::memcpy(const_cast<uint8*>(range.begin), bytes.data(), bytes.size());
  return omu::sOk;
}

// The held value of tag read from text.
result_t Parse(uint32 tag, const char* text, std::size_t length, variant_t* parsed) {
  switch (tag) {
    case vt::vtBool:
    case vt::vtInt8:
    case vt::vtInt16:
    case vt::vtInt32:
    case vt::vtInt64:
    case vt::vtUInt8:
    case vt::vtUInt16:
    case vt::vtUInt32:
    case vt::vtUInt64:
    case vt::vtDateTime: {
      uint64 n = 0;
      if (!ParseNumber(text, &n)) return omu::errInvalidType;
      AssignNumber(tag, n, parsed);
      return omu::sOk;
    }
    case vt::vtDouble: {
      double d = 0;
      if (!ParseDouble(text, length, &d)) return omu::errInvalidType;
      parsed->assign(d);
      return omu::sOk;
    }
    case vt::vtString:
      // The stored text is UTF-8, the process's narrow text.
      if (!IsXmlText(text, length)) return omu::errInvalidType;
      if (parsed->tag() == vt::vtString) {
        // A variant that already holds a string keeps its string object and only gets new content.
        parsed->as<vt::string_t>().assign(text, length);
      } else {
        parsed->assign(vt::string_t(text, length));
      }
      return omu::sOk;
    case vt::vtU16String: {
      vt::u16string_t wide;
      if (omu::Failed(omu::text::detail::ConvertMbcsToUtf16(text, text + length, wide))) return omu::errInvalidType;
      parsed->assign(wide);
      return omu::sOk;
    }
    case vt::vtByteVector: {
      vt::byte_vector_t bytes;
      // The division rounds down, but DecodeHex refuses an odd length before it writes, so the
      // buffer is never too small.
      bytes.resize(length / 2);
      if (!DecodeHex(text, length, bytes.data())) return omu::errInvalidType;
      parsed->assign(bytes);
      return omu::sOk;
    }
    default:
      // sFalse does not count as a failure, so the caller has to compare for it explicitly.
      return omu::sFalse;
  }
}

}  // namespace

result_t ValueToText(const variant_t& value, std::string* text) {
  text->clear();
  const uint32 tag = value.base_tag();
  const void* p = value.value_ptr();
  switch (tag) {
    // The byte is read as a number, not as a bool, so any nonzero value is written as "1".
    case vt::vtBool: text->assign(*static_cast<const unsigned char*>(p) ? "1" : "0"); return omu::sOk;
    // Widening to 32 bits keeps the sign: -2 becomes 4294967294, and reading that back as Int8
    // cuts it to -2 again.
    case vt::vtInt8: AppendDecimal(static_cast<uint32>(int32{*static_cast<const int8*>(p)}), text); return omu::sOk;
    case vt::vtInt16: AppendDecimal(static_cast<uint32>(int32{*static_cast<const int16*>(p)}), text); return omu::sOk;
    case vt::vtInt32: AppendDecimal(static_cast<uint32>(*static_cast<const int32*>(p)), text); return omu::sOk;
    case vt::vtUInt8: AppendDecimal(*static_cast<const uint8*>(p), text); return omu::sOk;
    case vt::vtUInt16: AppendDecimal(*static_cast<const uint16*>(p), text); return omu::sOk;
    case vt::vtUInt32: AppendDecimal(*static_cast<const uint32*>(p), text); return omu::sOk;
    case vt::vtInt64:
    case vt::vtUInt64:
    // Signed 64-bit values share the unsigned form, so -1 is written as 18446744073709551615 and
    // wraps back when read.
    case vt::vtDateTime: AppendDecimal(*static_cast<const uint64*>(p), text); return omu::sOk;
    case vt::vtDouble: {
      char digits[32];
      // 1234567.891 becomes "1234567.9", so further digits do not survive a round trip. With eight
      // digits the longest result fits the 32 characters, exponent included.
      const auto end = std::to_chars(digits, digits + sizeof digits, *static_cast<const double*>(p),
                                     std::chars_format::general, 8).ptr;
      text->assign(digits, end);
      return omu::sOk;
    }
    case vt::vtString: {
      const vt::string_t& s = *static_cast<const vt::string_t*>(p);
      return AppendUtf8(s.data(), s.size(), text);
    }
    case vt::vtU16String: return AppendUtf16(*static_cast<const vt::u16string_t*>(p), text);
    case vt::vtByteVector: {
      const vt::byte_vector_t& bytes = *static_cast<const vt::byte_vector_t*>(p);
      AppendHex(bytes.data(), bytes.size(), text);
      return omu::sOk;
    }
    case vt::vtByteRange: {
      const vt::byte_range_t& range = *static_cast<const vt::byte_range_t*>(p);
      AppendHex(range.begin, static_cast<std::size_t>(range.end - range.begin), text);
      return omu::sOk;
    }
    default:
      return omu::errUnspecified;
  }
}

result_t TextToValue(const char* text, std::size_t length, variant_t* value) {
  // Giving the empty variant a type first sends it through the vtU16String case of Parse.
  if (value->tag() == vt::vtEmpty) value->assign(vt::u16string_t());
  const uint32 tag = value->base_tag();
  // A range is filled in the memory it points to rather than replaced, and Parse has no case for
  // its tag, so it must be handled before the calls below.
  if (tag == vt::vtByteRange) return FillRange(value->as<vt::byte_range_t>(), text, length);
  // A held target takes the value in place; Parse changes it only on success.
  if (!value->is_ref()) {
    const result_t result = Parse(tag, text, length, value);
    return result == omu::sFalse ? omu::sOk : result;
  }
  // For a reference the value is first parsed into a variant of its own, so that failing text
  // never reaches the referenced object.
  variant_t parsed;
  const result_t result = Parse(tag, text, length, &parsed);
  // Nothing was parsed for this tag, so there is no value to store and the target stays as it is.
  if (result == omu::sFalse) return omu::sOk;
  if (omu::Failed(result)) return result;
  return omu::storage::StoreReadValue(value, parsed);
}

}  // namespace xml
}  // namespace services
