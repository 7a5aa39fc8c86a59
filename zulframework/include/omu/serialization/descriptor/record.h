// Declaring a serialisable record type.
//
// A record type names its description inside its own definition with
// OMU_SEROBJ_RECORD(id); a record type that others derive from and describe as
// a base part adds OMU_SEROBJ_BASE_PART(). The members are static, so they do
// not change the record's layout; the record's source file defines them with
// the builders of omu/serialization/descriptor/field_table.h:
//   serObjId             the serialization id (a constant, usable in other tables)
//   serObjDescriptor     the descriptor
//   serObjDescriptorVar  the per-type variable holding &serObjDescriptor, which
//                        type infos and vector helpers read
//   serObjTypeInfo       the type info of the record as an embedded value
//   serObjBaseTypeInfo   the type info of the record as a base part
// All of them are constant-initialised, so no static-initialisation order matters.
#pragma once

#include <type_traits>

#include "omu/serialization/descriptor/descriptor.h"

#define OMU_SEROBJ_RECORD(id)                                       \
  static constexpr ::omu::uint32 serObjId = (id);                   \
  static const ::omu::SerObjDescriptor serObjDescriptor;            \
  static const ::omu::SerObjDescriptor* const serObjDescriptorVar;  \
  static const ::omu::SerObjTypeInfo serObjTypeInfo

#define OMU_SEROBJ_BASE_PART() static const ::omu::SerObjTypeInfo serObjBaseTypeInfo

namespace omu {

// True for record types declared with OMU_SEROBJ_RECORD.
template <class T, class = void>
struct IsSerObjRecord : std::false_type {};
template <class T>
struct IsSerObjRecord<T, std::void_t<decltype(T::serObjDescriptorVar)>> : std::true_type {};

}  // namespace omu
