// omu::types::variant_t: the tagged value that crosses omu::IStorage and the
// serializers: a 32-bit tag followed by a value area.
//
// Held tags own their value: 13 one reference of an interface, 14/15 a string
// with its buffer and allocator, 17 a record with its descriptor and allocator
// (through omu::anydescrptr_t<void>), 0x1007 a byte vector. Tag 16 points at a
// byte range it does not own. A tag plus 0x4000 (vtByRef) holds only a pointer to
// a value of the base tag owned by the caller, who keeps it alive while the
// variant is in use; a reader that fills a by-reference variant stores through
// the pointer and leaves the variant itself unchanged.
//
// Assigning a value of the tag already held assigns in place; any other
// assignment clears first (the tag becomes 0) and then constructs the new value,
// so a copy that throws (std::bad_alloc) leaves a valid empty variant.
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "omu/rtl/iobject.h"
#include "omu/serialization/descriptor/anydescrptr.h"
#include "omu/types.h"
#include "omu/types/basic_string.h"
#include "omu/types/vector.h"

namespace omu {
namespace types {

// Tags.
constexpr uint32 vtEmpty = 0;
constexpr uint32 vtNull = 1;  // a tag without a value
constexpr uint32 vtBool = 2;
constexpr uint32 vtInt8 = 3;
constexpr uint32 vtInt16 = 4;
constexpr uint32 vtInt32 = 5;
constexpr uint32 vtInt64 = 6;
constexpr uint32 vtUInt8 = 7;
constexpr uint32 vtUInt16 = 8;
constexpr uint32 vtUInt32 = 9;
constexpr uint32 vtUInt64 = 10;
constexpr uint32 vtDouble = 11;
constexpr uint32 vtDateTime = 12;  // 64-bit count of 100-ns units since 1601-01-01 UTC
constexpr uint32 vtObject = 13;    // IObject*, one reference owned
constexpr uint32 vtString = 14;    // string_t
constexpr uint32 vtU16String = 15; // u16string_t
constexpr uint32 vtByteRange = 16; // byte_range_t, not owned
constexpr uint32 vtRecord = 17;    // anydescrptr_t<void>
constexpr uint32 vtArray = 0x1000; // array mark, combined with the element tag
constexpr uint32 vtByteVector = vtArray | vtUInt8;  // 0x1007, byte_vector_t
constexpr uint32 vtByRef = 0x4000;

using byte_vector_t = vector_t<unsigned char>;
using record_holder_t = anydescrptr_t<void>;

// A byte range {begin, end}, not owned.
struct byte_range_t {
  const uint8* begin;
  const uint8* end;
};

class variant_t {
 public:
  variant_t() noexcept = default;
  variant_t(const variant_t& other) { CopyFrom(other); }
  variant_t(variant_t&& other) noexcept { MoveFrom(other); }
  ~variant_t() { clear(); }

  variant_t& operator=(const variant_t& other);
  variant_t& operator=(variant_t&& other) noexcept {
    if (this != &other) {
      clear();
      MoveFrom(other);
    }
    return *this;
  }

  uint32 tag() const noexcept { return m_tag; }
  // The tag without the by-reference mark.
  uint32 base_tag() const noexcept { return m_tag & ~vtByRef; }
  bool is_ref() const noexcept { return (m_tag & vtByRef) != 0; }
  bool empty() const noexcept { return m_tag == vtEmpty; }

  // Destroys a held value by its tag; the tag becomes 0. Reference tags own nothing.
  void clear() noexcept;

  // Typed assignments: each sets its tag.
  void assign(bool v) { AssignScalar(vtBool, v); }
  void assign(int8 v) { AssignScalar(vtInt8, v); }
  void assign(int16 v) { AssignScalar(vtInt16, v); }
  void assign(int32 v) { AssignScalar(vtInt32, v); }
  void assign(int64 v) { AssignScalar(vtInt64, v); }
  void assign(uint8 v) { AssignScalar(vtUInt8, v); }
  void assign(uint16 v) { AssignScalar(vtUInt16, v); }
  void assign(uint32 v) { AssignScalar(vtUInt32, v); }
  void assign(uint64 v) { AssignScalar(vtUInt64, v); }
  void assign(double v) { AssignScalar(vtDouble, v); }
  void assign_datetime(uint64 v) { AssignScalar(vtDateTime, v); }
  // Takes a reference on the interface (null allowed).
  void assign(IObject* v) noexcept;
  void assign(const string_t& v) { AssignValue(vtString, v); }
  void assign(const u16string_t& v) { AssignValue(vtU16String, v); }
  // Zero-terminated texts (null gives an empty string), on the process heap.
  void assign(const char* v);
  void assign(const char16_t* v);
  void assign(const byte_vector_t& v);
  void assign(const byte_range_t& v) { AssignScalar(vtByteRange, v); }
  void assign(const uint8* begin, const uint8* end) { assign(byte_range_t{begin, end}); }
  // A clone of the holder's record (the holder's allocator, or allocator when
  // given); an empty holder gives an empty record holder. Throws std::bad_alloc
  // when it cannot clone.
  void assign(const record_holder_t& v, IAllocator* allocator = nullptr);
  // Takes ownership of a record as omu::anydescrptr_t::attach does.
  void attach_record(void* object, const SerObjDescriptor* descriptor, IAllocator* allocator) noexcept;

  // A reference (tag + 0x4000) to a value of tag baseTag owned by the caller.
  void assign_ref(uint32 baseTag, void* value) noexcept;

  // The value made by a reader that must produce tag `tag`: 0 for the numbers,
  // false, 0 for a date-time, empty strings, an empty byte vector, an empty
  // record holder, tag 1 without a value; tags 13 and 16 (and unknown tags) give
  // an empty variant.
  void set_default(uint32 tag);

  // The value of a held tag, or the referenced value of a reference tag.
  // REQUIRES: the (base) tag matches T.
  template <class T>
  T& as() noexcept {
    return *static_cast<T*>(value_ptr());
  }
  template <class T>
  const T& as() const noexcept {
    return *static_cast<const T*>(value_ptr());
  }
  // Address of the value: the value area for held tags, the caller's value for
  // reference tags; null for tags 0 and 1.
  void* value_ptr() noexcept;
  const void* value_ptr() const noexcept { return const_cast<variant_t*>(this)->value_ptr(); }

  // Size of the value area, enough for every held type.
  static constexpr std::size_t kValueSize =
      std::max({sizeof(string_t), sizeof(u16string_t), sizeof(byte_vector_t), sizeof(record_holder_t),
                sizeof(byte_range_t), sizeof(uint64), sizeof(double), sizeof(void*)});

 private:
  template <class T>
  void AssignScalar(uint32 tag, const T& v) noexcept {
    static_assert(std::is_trivially_copyable<T>::value, "scalar tags hold trivial values");
    clear();
    std::memcpy(m_value, &v, sizeof(T));
    m_tag = tag;
  }
  template <class T>
  void AssignValue(uint32 tag, const T& v) {
    if (m_tag == tag) {
      *reinterpret_cast<T*>(m_value) = v;
      return;
    }
    clear();
    ::new (static_cast<void*>(m_value)) T(v);
    m_tag = tag;
  }
  void CopyFrom(const variant_t& other);
  void MoveFrom(variant_t& other) noexcept;

  uint32 m_tag = vtEmpty;
  alignas(8) unsigned char m_value[kValueSize] = {};
};

}  // namespace types
}  // namespace omu
