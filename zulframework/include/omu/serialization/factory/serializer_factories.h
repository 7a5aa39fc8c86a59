// The serializer factories: services::BinarySerializerFactory and
// services::StorageSerializerFactory hand out new serializers with an explicit
// descriptor registry. Each factory is a counted heap object that keeps its
// creating locator (with its allocator and tracer); the serializers it makes
// keep that locator too.
#pragma once

#include "omu/rtl/objbase.h"
#include "omu/serialization/factory/iserializer_factories.h"

namespace services {

class BinarySerializerFactory final
    : public omu::detail::ObjectBaseImpl<omu::StoreServiceStrategy, omu::IBinarySerializerFactory> {
 public:
  explicit BinarySerializerFactory(omu::IServiceLocator* locator) : ObjectBaseImpl(locator) {}

  omu::result_t CreateBinarySerializer(omu::IStructMetaInfoRegistry* registry, omu::uint32 mode,
                                       bool useLocatorRegistry, omu::IBinarySerializer2** out) override;
};

class StorageSerializerFactory final
    : public omu::detail::ObjectBaseImpl<omu::StoreServiceStrategy, omu::IStorageSerializerFactory> {
 public:
  explicit StorageSerializerFactory(omu::IServiceLocator* locator) : ObjectBaseImpl(locator) {}

  omu::result_t CreateStorageSerializer(omu::IStructMetaInfoRegistry* registry, bool useLocatorRegistry,
                                        omu::IStorageSerializer2** out) override;
};

}  // namespace services
