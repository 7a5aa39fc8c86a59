// The serialization library's class table: class id -> the static class factory
// of that class, answered by omu::serialization::GetObjectFactory (declared in
// omu/module/class_lookup.h), which the module-wide lookup asks first.
//
// The serializers and the serializer factories are made with `new` under the
// locator passed to CreateInstance and handed out as the interface asked for;
// an exception while one is made is traced at level 300 ("Can't create object")
// through the locator's tracer and returned as its code. Any other id gives
// 0x80000043 and a null factory. Rows for the storage factories are added with
// the storages.
#pragma once

#include "omu/module/class_lookup.h"

namespace omu {
namespace serialization {

constexpr uint32 clsidBinarySerializer = 0x7bbedf0d;
constexpr uint32 clsidStorageSerializer = 0x79131e29;
constexpr uint32 clsidBinarySerializerFactory = 0xa5fd79b7;
constexpr uint32 clsidStorageSerializerFactory = 0x66053a85;

}  // namespace serialization
}  // namespace omu
