// omu::SerializableDataStorageFactory: the creatable factory of data storages
// (omu/storage/data_storage/iserializable_data_storage.h), made through the
// class tables as Object<SerializableDataStorageFactory, LocatorObjectFactory>.
// The data storages it makes take its locator.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/storage/data_storage/iserializable_data_storage.h"

namespace omu {

class SerializableDataStorageFactory : public ISerializableDataStorageFactory,
                                       public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x3138f78d;

  OMU_INTERFACE_MAP(ISerializableDataStorageFactory)

  explicit SerializableDataStorageFactory(IServiceLocator* locator) : ObjectRootEx(locator) {}

  result_t CreateDataStorage(IStorage* storage, ISerializableDataStorage** out) override;
};

}  // namespace omu
