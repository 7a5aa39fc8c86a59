// services::RegistryStorageFactory: opens or creates the root node of a
// registry storage tree from a textual key path (see
// omu/storage/registry/iregistry_storage_factory.h). Creatable under two class
// ids, both made as Object<RegistryStorageFactory, LocatorObjectFactory>; the
// nodes it makes take the factory's locator.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/storage/registry/iregistry_storage_factory.h"

namespace services {

class RegistryStorageFactory : public omu::IRegistryStorageFactory,
                               public omu::IRegistryStorageFactory2,
                               public omu::ObjectRootEx<omu::DirectServiceStrategy> {
 public:
  static constexpr omu::uint32 kClassId = 0x6df6c1d8;
  static constexpr omu::uint32 kSecondClassId = 0x7000ce82;

  OMU_INTERFACE_MAP(omu::IRegistryStorageFactory, omu::IRegistryStorageFactory2)

  explicit RegistryStorageFactory(omu::IServiceLocator* locator) : ObjectRootEx(locator) {}

  omu::result_t CreateInstance(const char* path, omu::IStorage** out, bool create) override;
  omu::result_t CreateInstance(const char* path, const omu::uint8* view, bool create, omu::IStorage** out) override;
};

}  // namespace services
