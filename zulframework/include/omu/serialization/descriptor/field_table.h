// Builders of field tables, type infos and descriptors. Every builder is
// constexpr, so tables built from them are constant-initialised module data.
//
//   const omu::SerObjFieldDescriptor kFields[] = {
//       omu::serfield::Value(omu::sertype::Int32, "requestId", OMU_SERFIELD_AT(Record, requestId)),
//       omu::serfield::Bytes("data", OMU_SERFIELD_AT(Record, data)),
//       omu::serfield::Record<Nested>("nested", OMU_SERFIELD_OFFSET(Record, nested)),
//       omu::serfield::End(),
//   };
//   OMU_SEROBJ_DEFINE_RECORD(Record, "Record", kFields);
#pragma once

#include <cstddef>

#include "omu/serialization/descriptor/descriptor.h"
#include "omu/serialization/descriptor/descriptor_helper.h"
#include "omu/serialization/descriptor/record.h"
#include "omu/serialization/descriptor/vector_helper_impl.h"
#include "omu/types/vector.h"

// Byte offset of member in T; also for types that are not standard-layout (records
// with base parts), where the compiler's offsetof is exact for the layouts used here.
#define OMU_SERFIELD_OFFSET(T, member)                                          \
  ([]() constexpr {                                                           \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
    return static_cast<::omu::uint32>(offsetof(T, member));                    \
    _Pragma("GCC diagnostic pop")                                              \
  }())
// Offset and size of member in T, the two position arguments of the builders.
#define OMU_SERFIELD_AT(T, member) \
  OMU_SERFIELD_OFFSET(T, member), static_cast<::omu::uint32>(sizeof(static_cast<T*>(nullptr)->member))

// Defines the static description members that OMU_SEROBJ_RECORD declared.
#define OMU_SEROBJ_DEFINE_RECORD(T, typeName, fields)                                                  \
  const ::omu::SerObjDescriptor T::serObjDescriptor = ::omu::MakeSerObjDescriptor<T>((typeName), (fields)); \
  const ::omu::SerObjDescriptor* const T::serObjDescriptorVar = &T::serObjDescriptor;                  \
  const ::omu::SerObjTypeInfo T::serObjTypeInfo = ::omu::MakeEmbeddedTypeInfo<T>()
// Defines the member that OMU_SEROBJ_BASE_PART declared.
#define OMU_SEROBJ_DEFINE_BASE_PART(T) \
  const ::omu::SerObjTypeInfo T::serObjBaseTypeInfo = ::omu::MakeBasePartTypeInfo<T>()

namespace omu {

template <class T>
constexpr SerObjDescriptor MakeSerObjDescriptor(const char* typeName, const SerObjFieldDescriptor* fields) {
  return SerObjDescriptor{T::serObjId, typeName, static_cast<uint32>(sizeof(T)), fields, &serObjHelperOf<T>};
}

// The type info of record T as an embedded value (flags 0x20010000).
template <class T>
constexpr SerObjTypeInfo MakeEmbeddedTypeInfo() {
  return SerObjTypeInfo{2, 0, serFlagsEmbeddedRecord, 0, static_cast<uint32>(sizeof(T)), nullptr,
                        &T::serObjDescriptorVar, nullptr};
}

// The type info of record T as the base part of a derived record (flags 0x20040080).
template <class T>
constexpr SerObjTypeInfo MakeBasePartTypeInfo() {
  return SerObjTypeInfo{2, 0, serFlagsBasePart, 0, static_cast<uint32>(sizeof(T)), nullptr,
                        &T::serObjDescriptorVar, nullptr};
}

namespace serfield {

// A plain value (or any entry spelled out word by word).
constexpr SerObjFieldDescriptor Value(uint32 typeId, const char* name, uint32 offset, uint32 size,
                                      uint32 flags = 0, const void* typeInfo = nullptr) {
  return SerObjFieldDescriptor{typeId, name, flags, offset, size, nullptr, 0, typeInfo, 0};
}

// A vector_t<unsigned char> written as one block.
constexpr SerObjFieldDescriptor Bytes(const char* name, uint32 offset, uint32 size) {
  return Value(sertype::Byte, name, offset, size, serFlagVector,
               &serVectorHelperOf<types::vector_t<unsigned char>>);
}

// A fixed byte array of size bytes (one 16-byte identifier).
constexpr SerObjFieldDescriptor Identifier(const char* name, uint32 offset, uint32 size) {
  return Value(sertype::Byte, name, offset, size, serFlagFixedArray);
}

// A vector of fixed byte arrays, V = vector_t<identifier type>.
template <class V>
constexpr SerObjFieldDescriptor Identifiers(const char* name, uint32 offset, uint32 size) {
  return Value(sertype::Byte, name, offset, size, serFlagContainerMask, &serVectorHelperOf<V>);
}

// An embedded record of type R: R's id, flags 0x20010000, size 0, R's type info.
template <class R>
constexpr SerObjFieldDescriptor Record(const char* name, uint32 offset) {
  return Value(R::serObjId, name, offset, 0, serFlagsEmbeddedRecord, &R::serObjTypeInfo);
}

// A vector of records, V = vector_t<R>: R's id, flags 0x12000, V's helper.
template <class V>
constexpr SerObjFieldDescriptor RecordVector(const char* name, uint32 offset, uint32 size) {
  return Value(V::value_type::serObjId, name, offset, size, serFlagsRecordVector, &serVectorHelperOf<V>);
}

// A record holder (anydescrptr_t) of base type R; the held record brings its descriptor.
template <class R>
constexpr SerObjFieldDescriptor Holder(const char* name, uint32 offset, uint32 size) {
  return Value(R::serObjId, name, offset, size, serKindHolder);
}

// The fields of base record type B, in line; B declares OMU_SEROBJ_BASE_PART().
template <class B>
constexpr SerObjFieldDescriptor BasePart() {
  return Value(B::serObjId, nullptr, 0, 0, serFlagsBasePart, &B::serObjBaseTypeInfo);
}

// The end entry.
constexpr SerObjFieldDescriptor End() {
  return SerObjFieldDescriptor{0, nullptr, serFlagsEndOfTable, 0, 0, nullptr, 0, nullptr, 0};
}

}  // namespace serfield
}  // namespace omu
