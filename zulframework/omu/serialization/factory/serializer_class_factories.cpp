/*
 * Holds the creation functions for the serializers and their factories, each returning a new heap
 * object bound to the given locator. The caller takes over the reference the object is made with,
 * and exceptions from the constructors pass through to it.
 */
#include "omu/serialization/factory/serializer_class_factories.h"

#include "omu/serialization/binary/binary_serializer.h"
#include "omu/serialization/factory/serializer_factories.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"

namespace omu {
namespace serialization {

// The serializer starts with no explicit registry, mode 0 and useLocatorRegistry true;
// BinarySerializerFactory is the way to choose these.
IObject* MakeBinarySerializer::Make(IServiceLocator* locator) {
  return static_cast<IBinarySerializer*>(new ::services::BinarySerializer(locator, nullptr, 0, true));
}

IObject* MakeStorageSerializer::Make(IServiceLocator* locator) {
  return static_cast<IStorageSerializer*>(new ::services::StorageSerializer(locator, nullptr, true));
}

IObject* MakeBinarySerializerFactory::Make(IServiceLocator* locator) {
  return new ::services::BinarySerializerFactory(locator);
}

IObject* MakeStorageSerializerFactory::Make(IServiceLocator* locator) {
  return new ::services::StorageSerializerFactory(locator);
}

}  // namespace serialization
}  // namespace omu
