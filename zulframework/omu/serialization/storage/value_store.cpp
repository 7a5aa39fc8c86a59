/*
 * Moves a value that was read into the variant a caller supplied, converting it to the type that
 * variant asks for. StoreReadValue picks the way by the target's tag: an empty target takes the
 * value as it is, a byte range is filled in place, and the others go through ConvertValue. The
 * converted value then either replaces the target or, for a reference, is written by StoreThrough
 * into the memory it points at. Numbers convert by way of Number, a widened form that spares a
 * case for each pair of types.
 */
#include "omu/serialization/storage/value_store.h"

#include <cstring>

#include "omu/text/conversions.h"

namespace omu {
namespace storage {

using types::byte_range_t;
using types::byte_vector_t;
using types::variant_t;
namespace vt = types;

namespace {

// Relies on the number tags being contiguous from vtBool to vtDateTime.
bool IsNumberTag(uint32 tag) { return tag >= vt::vtBool && tag <= vt::vtDateTime; }

// Byte width of the fixed-size tags 2 to 12.
uint32 NumberWidth(uint32 tag) {
  switch (tag) {
    case vt::vtBool:
    case vt::vtInt8:
    case vt::vtUInt8:
      return 1;
    case vt::vtInt16:
    case vt::vtUInt16:
      return 2;
    case vt::vtInt32:
    case vt::vtUInt32:
      return 4;
    // Left here are the 64-bit integers, the double and the date-time.
    default:
      return 8;
  }
}

// A number of any fixed-size tag, widened.
struct Number {
  // Just one of s, u and d is meaningful: d when isDouble is set, else s when isSigned is set,
  // else u.
  bool isDouble = false;
  bool isSigned = false;
  int64 s = 0;
  uint64 u = 0;
  double d = 0;
};

// Reads a T from p, which a record field may hold at less than T's alignment.
template <class T>
T Load(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

Number ReadNumber(uint32 tag, const void* p) {
  Number n;
  switch (tag) {
    case vt::vtBool: n.u = *static_cast<const unsigned char*>(p) != 0; break;
    case vt::vtInt8: n.isSigned = true; n.s = *static_cast<const int8*>(p); break;
    case vt::vtInt16: n.isSigned = true; n.s = Load<int16>(p); break;
    case vt::vtInt32: n.isSigned = true; n.s = Load<int32>(p); break;
    case vt::vtInt64: n.isSigned = true; n.s = Load<int64>(p); break;
    case vt::vtUInt8: n.u = *static_cast<const uint8*>(p); break;
    case vt::vtUInt16: n.u = Load<uint16>(p); break;
    case vt::vtUInt32: n.u = Load<uint32>(p); break;
    case vt::vtDouble: n.isDouble = true; n.d = Load<double>(p); break;
    // Covers vtUInt64 and vtDateTime, whose raw 64 bits are carried unsigned.
    default: n.u = Load<uint64>(p); break;
  }
  return n;
}

template <class T>
T NumberAs(const Number& n) {
  // A double loses its fraction, so 2.9 becomes 2. Integers narrow without a range check: an
  // unsigned 300 becomes 44 as uint8, and -1 becomes 4294967295 as uint32.
  if (n.isDouble) return static_cast<T>(n.d);
  return n.isSigned ? static_cast<T>(n.s) : static_cast<T>(n.u);
}

void AssignNumber(uint32 tag, const Number& n, variant_t* out) {
  switch (tag) {
    // Tested against zero instead of narrowed, so 256 and 0.5 both give true.
    case vt::vtBool: out->assign(n.isDouble ? n.d != 0 : (n.isSigned ? n.s != 0 : n.u != 0)); break;
    case vt::vtInt8: out->assign(NumberAs<int8>(n)); break;
    case vt::vtInt16: out->assign(NumberAs<int16>(n)); break;
    case vt::vtInt32: out->assign(NumberAs<int32>(n)); break;
    case vt::vtInt64: out->assign(NumberAs<int64>(n)); break;
    case vt::vtUInt8: out->assign(NumberAs<uint8>(n)); break;
    case vt::vtUInt16: out->assign(NumberAs<uint16>(n)); break;
    case vt::vtUInt32: out->assign(NumberAs<uint32>(n)); break;
    case vt::vtUInt64: out->assign(NumberAs<uint64>(n)); break;
    case vt::vtDouble: out->assign(NumberAs<double>(n)); break;
    default: out->assign_datetime(NumberAs<uint64>(n)); break;
  }
}

// A held copy of value, following a reference tag.
result_t HeldCopy(const variant_t& value, variant_t* out) {
  // A value that is no reference is simply copied; the rest reads the referenced memory, so the
  // result no longer depends on that number or text staying in place.
  if (!value.is_ref()) {
    *out = value;
    return sOk;
  }
  const uint32 tag = value.base_tag();
  const void* p = value.value_ptr();
  // Reading and assigning under the same tag copies the number unchanged.
  if (IsNumberTag(tag)) {
    AssignNumber(tag, ReadNumber(tag, p), out);
    return sOk;
  }
  switch (tag) {
    case vt::vtString: out->assign(*static_cast<const types::string_t*>(p)); return sOk;
    case vt::vtU16String: out->assign(*static_cast<const types::u16string_t*>(p)); return sOk;
    case vt::vtByteVector: out->assign(*static_cast<const byte_vector_t*>(p)); return sOk;
    case vt::vtByteRange: out->assign(*static_cast<const byte_range_t*>(p)); return sOk;
    case vt::vtRecord: out->assign(*static_cast<const types::record_holder_t*>(p)); return sOk;
    case vt::vtObject: out->assign(*static_cast<IObject* const*>(p)); return sOk;
    default: return errInvalidType;
  }
}

// The bytes of a byte vector or byte range value.
bool BytesOf(const variant_t& value, const uint8** begin, std::size_t* size) {
  const void* p = value.value_ptr();
  if (value.base_tag() == vt::vtByteVector) {
    const byte_vector_t& bytes = *static_cast<const byte_vector_t*>(p);
    *begin = bytes.data();
    *size = bytes.size();
    return true;
  }
  if (value.base_tag() == vt::vtByteRange) {
    const byte_range_t& bytes = *static_cast<const byte_range_t*>(p);
    *begin = bytes.begin;
    *size = static_cast<std::size_t>(bytes.end - bytes.begin);
    return true;
  }
  return false;
}

// Fills the caller's bytes [range.begin, range.end) from value.
result_t FillRange(const byte_range_t& range, const variant_t& value) {
  const uint8* bytes = nullptr;
  std::size_t size = 0;
  if (!BytesOf(value, &bytes, &size)) return errInvalidType;
  // The sizes must agree exactly: 3 bytes for a 4-byte range fail and nothing is written, as the
  // range has no way to report a shorter length.
  if (size != static_cast<std::size_t>(range.end - range.begin)) return errUnspecified;
  // An empty source may have a null pointer, which memcpy must not be given.
  if (size) std::memcpy(const_cast<uint8*>(range.begin), bytes, size);
  return sOk;
}

// Stores the held value (of the referenced type) through target's reference.
result_t StoreThrough(variant_t* target, variant_t& held) {
  // held must already have the referenced type, which ConvertValue sees to; its bytes are copied
  // or swapped without a further check.
  const uint32 tag = target->base_tag();
  void* p = target->value_ptr();
  if (IsNumberTag(tag)) {
    if (tag == vt::vtBool) {
      *static_cast<unsigned char*>(p) = held.as<bool>() ? 1 : 0;
    } else {
      // Copying by width needs no alignment of the destination and touches no neighbouring field.
      std::memcpy(p, held.value_ptr(), NumberWidth(tag));
    }
    return sOk;
  }
  switch (tag) {
    // The swap hands over the new text without copying it; the old text ends up in held and goes
    // away with it.
    case vt::vtString: static_cast<types::string_t*>(p)->swap(held.as<types::string_t>()); return sOk;
    case vt::vtU16String: static_cast<types::u16string_t*>(p)->swap(held.as<types::u16string_t>()); return sOk;
    case vt::vtByteVector: static_cast<byte_vector_t*>(p)->swap(held.as<byte_vector_t>()); return sOk;
    // References to records and objects end here: HeldCopy can read through them, but nothing is
    // stored through them.
    default: return errInvalidType;
  }
}

}  // namespace

uint32 WantedTag(const variant_t& target) { return target.base_tag(); }

result_t ConvertValue(const variant_t& from, uint32 tag, variant_t* out) {
  const uint32 fromTag = from.base_tag();
  // Equal types need no conversion, though a reference still has to be followed.
  if (fromTag == tag) return HeldCopy(from, out);
  const void* p = from.value_ptr();
  if (IsNumberTag(fromTag) && IsNumberTag(tag)) {
    AssignNumber(tag, ReadNumber(fromTag, p), out);
    return sOk;
  }
  if (fromTag == vt::vtString && tag == vt::vtU16String) {
    const types::string_t& text = *static_cast<const types::string_t*>(p);
    types::u16string_t converted;
    // UTF-16 never needs more units than UTF-8 has bytes, so this is room enough; the second
    // resize trims to the count written. The two bytes of "é" become one unit.
    converted.resize(text.size());
    converted.resize(text::Utf8ToUtf16(text.data(), text.size(), converted.data()));
    out->assign(converted);
    return sOk;
  }
  if (fromTag == vt::vtU16String && tag == vt::vtString) {
    const types::u16string_t& text = *static_cast<const types::u16string_t*>(p);
    types::string_t converted;
    // One UTF-16 unit takes at most three UTF-8 bytes, as "€" does, and a surrogate pair takes
    // four for its two units. The excess is trimmed afterwards.
    converted.resize(text.size() * 3);
    converted.resize(text::Utf16ToUtf8(text.data(), text.size(), converted.data()));
    out->assign(converted);
    return sOk;
  }
  // The bytes are copied into a vector of their own, so the result does not depend on the range's
  // memory.
  if (fromTag == vt::vtByteRange && tag == vt::vtByteVector) {
    const byte_range_t& bytes = *static_cast<const byte_range_t*>(p);
    byte_vector_t copy;
    copy.assign(bytes.begin, bytes.end);
    out->assign(copy);
    return sOk;
  }
  // Numbers and texts do not convert into each other, nor does a byte vector become a byte range;
  // StoreReadValue handles range targets before coming here.
  return errInvalidType;
}

result_t StoreReadValue(variant_t* target, const variant_t& value) {
  const uint32 tag = target->tag();
  // An empty target states no wanted type and takes over that of the value, with references
  // followed.
  if (tag == vt::vtEmpty) return HeldCopy(value, target);
  // A byte range names memory the caller provides, so its bytes are overwritten and the range
  // itself stays as it is, whether held or referenced.
  if (tag == vt::vtByteRange) return FillRange(target->as<byte_range_t>(), value);
  if (tag == (vt::vtByRef | vt::vtByteRange)) return FillRange(target->as<byte_range_t>(), value);
  // Converting into a local first leaves the target untouched when the conversion fails.
  variant_t converted;
  const result_t result = ConvertValue(value, WantedTag(*target), &converted);
  if (Failed(result)) return result;
  if (!target->is_ref()) {
    *target = std::move(converted);
    return sOk;
  }
  // For a target referring to an int16 and a read int32 of 7, converted holds an int16 7 and two
  // bytes are written.
  return StoreThrough(target, converted);
}

}  // namespace storage
}  // namespace omu
