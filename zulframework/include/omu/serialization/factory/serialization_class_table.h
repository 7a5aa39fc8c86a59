// The class ids of the serialization library's creatable classes. The module's
// serialization class table (omu::serialization::GetObjectFactory, declared in
// omu/module/class_lookup.h, which the module-wide lookup asks first) maps each
// to its class factory (omu/serialization/factory/serializer_class_factories.h).
// Any other id gives 0x80000043 and a null factory. Rows for the storage
// factories are added with the storages.
#pragma once

#include "omu/types.h"

namespace omu {
namespace serialization {

constexpr uint32 clsidBinarySerializer = 0x7bbedf0d;
constexpr uint32 clsidStorageSerializer = 0x79131e29;
constexpr uint32 clsidBinarySerializerFactory = 0xa5fd79b7;
constexpr uint32 clsidStorageSerializerFactory = 0x66053a85;

}  // namespace serialization
}  // namespace omu
