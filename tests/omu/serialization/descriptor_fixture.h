// A small family of described records for the descriptor tests: every value
// type id, strings, vectors, an embedded record, a record holder and a base
// part. Included by one test file per binary (it defines the static members).
#pragma once

#include "omu/serialization/descriptor/serobj.h"
#include "omu/types/basic_string.h"
#include "omu/types/guid.h"
#include "omu/types/vector.h"

namespace fixture {

using omu::uint8;
using omu::uint16;
using omu::uint32;
using omu::uint64;

// Used on its own, embedded in Containers and as a vector element there, so one record covers
// direct, nested and repeated use. It pairs a plain number with a string, the member whose copy
// may need memory and so may fail.
struct Inner {
  uint32 code = 0;
  omu::types::string_t label;
  OMU_SEROBJ_RECORD(0x0f1e0001);
};

// One member per value type id.
struct Scalars {
  // The trailing numbers are the type ids that kScalarsFields passes for the same members. Several
  // ids share one C++ type: 4 and 11 both describe a uint32, while 5, 30 and 39 all describe a
  // uint64. The member type alone therefore does not determine the id, and both places must change
  // together.
  uint8 u8 = 0;            // 2
  uint16 u16 = 0;          // 3
  uint32 u32 = 0;          // 4
  uint64 u64 = 0;          // 5
  bool flag = false;       // 6
  omu::int8 i8 = 0;        // 7
  uint16 word = 0;         // 8
  uint32 dword = 0;        // 11
  omu::int32 longValue = 0;  // 13
  uint8 byte = 0;          // 15
  omu::int16 i16 = 0;      // 17
  omu::int32 i32 = 0;      // 18
  omu::int64 i64 = 0;      // 19
  uint64 qword = 0;        // 30
  double real = 0;         // 32
  omu::types::string_t text;     // 33
  bool boolByte = false;   // 38
  uint64 when = 0;         // 39
  omu::types::u16string_t wide;  // 64
  OMU_SEROBJ_RECORD(0x0f1e0002);
};

// The tests reach these members by their position in kContainersFields, not by the order declared
// here.
struct Containers {
  omu::types::vector_t<uint8> bytes;
  omu::guid_t id{};
  omu::types::vector_t<omu::guid_t> ids;
  omu::types::vector_t<Inner> inners;
  Inner inner;
  OMU_SEROBJ_RECORD(0x0f1e0003);
};

// A polymorphic base with a derived kind that counts its destructions.
struct Base {
  // The nonzero default lets a constructed base be told apart from zeroed memory.
  uint32 baseValue = 7;
  // Must stay virtual: a Derived held through a Base pointer is otherwise not destroyed as a
  // Derived.
  virtual ~Base() = default;
  OMU_SEROBJ_RECORD(0x0f1e0004);
  OMU_SEROBJ_BASE_PART();
};

struct Derived : Base {
  // Shared by all Derived objects in the binary, stack objects included, so a test must reset it
  // and account for its own locals.
  static inline int destroyed = 0;
  omu::types::string_t name;
  ~Derived() override { ++destroyed; }
  OMU_SEROBJ_RECORD(0x0f1e0005);
};

struct Holding {
  // Typed by the base, so it can also hold a Derived together with that type's descriptor.
  omu::anydescrptr_t<Base> held;
  OMU_SEROBJ_RECORD(0x0f1e0006);
};

// A record with only the end entry.
struct Empty {
  OMU_SEROBJ_RECORD(0x0f1e0007);
};

namespace sf = omu::serfield;

// The table carries no length. The end entry is the only stop for a scan such as FieldCount, which
// would run past the array without it.
inline const omu::SerObjFieldDescriptor kInnerFields[] = {
    sf::Value(omu::sertype::Int32, "code", OMU_SERFIELD_AT(Inner, code)),
    sf::Value(omu::sertype::String, "label", OMU_SERFIELD_AT(Inner, label)),
    sf::End(),
};

inline const omu::SerObjFieldDescriptor kScalarsFields[] = {
    sf::Value(2, "u8", OMU_SERFIELD_AT(Scalars, u8)),
    sf::Value(3, "u16", OMU_SERFIELD_AT(Scalars, u16)),
    sf::Value(4, "u32", OMU_SERFIELD_AT(Scalars, u32)),
    sf::Value(5, "u64", OMU_SERFIELD_AT(Scalars, u64)),
    sf::Value(6, "flag", OMU_SERFIELD_AT(Scalars, flag)),
    sf::Value(7, "i8", OMU_SERFIELD_AT(Scalars, i8)),
    sf::Value(8, "word", OMU_SERFIELD_AT(Scalars, word)),
    sf::Value(11, "dword", OMU_SERFIELD_AT(Scalars, dword)),
    sf::Value(13, "longValue", OMU_SERFIELD_AT(Scalars, longValue)),
    sf::Value(15, "byte", OMU_SERFIELD_AT(Scalars, byte)),
    sf::Value(17, "i16", OMU_SERFIELD_AT(Scalars, i16)),
    sf::Value(18, "i32", OMU_SERFIELD_AT(Scalars, i32)),
    sf::Value(19, "i64", OMU_SERFIELD_AT(Scalars, i64)),
    sf::Value(30, "qword", OMU_SERFIELD_AT(Scalars, qword)),
    sf::Value(32, "real", OMU_SERFIELD_AT(Scalars, real)),
    sf::Value(33, "text", OMU_SERFIELD_AT(Scalars, text)),
    sf::Value(38, "boolByte", OMU_SERFIELD_AT(Scalars, boolByte)),
    sf::Value(39, "when", OMU_SERFIELD_AT(Scalars, when)),
    sf::Value(64, "wide", OMU_SERFIELD_AT(Scalars, wide)),
    sf::End(),
};

// Positions matter: the vector helper tests take entry 0 for bytes, 2 for ids and 3 for inners. A
// new entry belongs after these, or the indices in the tests must follow.
inline const omu::SerObjFieldDescriptor kContainersFields[] = {
    sf::Bytes("bytes", OMU_SERFIELD_AT(Containers, bytes)),
    sf::Identifier("id", OMU_SERFIELD_AT(Containers, id)),
    sf::Identifiers<decltype(Containers::ids)>("ids", OMU_SERFIELD_AT(Containers, ids)),
    sf::RecordVector<decltype(Containers::inners)>("inners", OMU_SERFIELD_AT(Containers, inners)),
    sf::Record<Inner>("inner", OMU_SERFIELD_OFFSET(Containers, inner)),
    sf::End(),
};

inline const omu::SerObjFieldDescriptor kBaseFields[] = {
    sf::Value(omu::sertype::Int32, "baseValue", OMU_SERFIELD_AT(Base, baseValue)),
    sf::End(),
};

// The inherited baseValue is not listed again; the base part entry stands for the fields of Base.
// FieldCount therefore gives 2 here, one for the base part and one for name.
inline const omu::SerObjFieldDescriptor kDerivedFields[] = {
    sf::BasePart<Base>(),
    sf::Value(omu::sertype::String, "name", OMU_SERFIELD_AT(Derived, name)),
    sf::End(),
};

inline const omu::SerObjFieldDescriptor kHoldingFields[] = {
    sf::Holder<Base>("held", OMU_SERFIELD_AT(Holding, held)),
    sf::End(),
};

// The end entry is still required, and FieldCount gives 0.
inline const omu::SerObjFieldDescriptor kEmptyFields[] = {sf::End()};

OMU_SEROBJ_DEFINE_RECORD(Inner, "Inner", kInnerFields);
OMU_SEROBJ_DEFINE_RECORD(Scalars, "Scalars", kScalarsFields);
OMU_SEROBJ_DEFINE_RECORD(Containers, "Containers", kContainersFields);
OMU_SEROBJ_DEFINE_RECORD(Base, "Base", kBaseFields);
// Goes with the base part declaration inside Base, the one type that another table names as its
// base part.
OMU_SEROBJ_DEFINE_BASE_PART(Base);
OMU_SEROBJ_DEFINE_RECORD(Derived, "Derived", kDerivedFields);
OMU_SEROBJ_DEFINE_RECORD(Holding, "Holding", kHoldingFields);
OMU_SEROBJ_DEFINE_RECORD(Empty, "Empty", kEmptyFields);

// Number of entries before the end entry.
inline int FieldCount(const omu::SerObjDescriptor& descriptor) {
  // The end entry stops the loop before it is counted: kInnerFields gives 2 and kScalarsFields
  // gives 19.
  int n = 0;
  while (!descriptor.fields[n].IsEndOfTable()) ++n;
  return n;
}

}  // namespace fixture
