// Field type ids (omu::SerObjFieldDescriptor::typeId) and their mapping to the
// tags of omu::types::variant_t. Ids 66 and above are no value types: a plain
// field with such an id is skipped by the serializers.
#pragma once

#include "omu/types.h"

namespace omu {

using SerObjTypeId = uint32;

namespace sertype {
constexpr SerObjTypeId UInt8 = 2;
constexpr SerObjTypeId UInt16 = 3;
constexpr SerObjTypeId UInt32 = 4;
constexpr SerObjTypeId UInt64 = 5;
constexpr SerObjTypeId Bool = 6;
constexpr SerObjTypeId Int8 = 7;
constexpr SerObjTypeId Word = 8;        // unsigned 16-bit
constexpr SerObjTypeId DWord = 11;      // unsigned 32-bit (also 14, 20..29, 60..63)
constexpr SerObjTypeId Long = 13;       // signed 32-bit (also 53, 54)
constexpr SerObjTypeId Byte = 15;       // signed 8-bit; the element of byte vectors and arrays
constexpr SerObjTypeId Int16 = 17;
constexpr SerObjTypeId Int32 = 18;
constexpr SerObjTypeId Int64 = 19;
constexpr SerObjTypeId QWord = 30;      // unsigned 64-bit
constexpr SerObjTypeId Double = 32;
constexpr SerObjTypeId String = 33;     // omu::types::basic_string_t<char> (also 65)
constexpr SerObjTypeId NestedRecord = 37;  // kind 0: nothing is written or read
constexpr SerObjTypeId BoolByte = 38;   // bool held in one byte
constexpr SerObjTypeId DateTime = 39;   // omu::datetime_t, 8 bytes
constexpr SerObjTypeId AnyValue = 40;   // an omu::types::variant_t stored with its own tag
constexpr SerObjTypeId U16String = 64;  // omu::types::basic_string_t<char16_t>
constexpr SerObjTypeId FirstNonValue = 66;
}  // namespace sertype

// Number of entries of the type-id-to-tag table (ids 0..65).
constexpr uint32 serTypeTableSize = sertype::FirstNonValue;

// The variant tag of a value type id; 0 (unsupported: writing fails with
// 0x8000005d) for the unsupported ids, for 37 and 40 (which the walker handles
// itself) and for ids of 66 and above (which are no value types at all).
uint32 SerObjTypeIdToTag(SerObjTypeId typeId) noexcept;

// True for ids below 66.
constexpr bool IsSerObjValueTypeId(SerObjTypeId typeId) { return typeId < serTypeTableSize; }

}  // namespace omu
