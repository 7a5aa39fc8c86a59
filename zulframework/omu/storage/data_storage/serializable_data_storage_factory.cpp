/*
 * Builds a data storage object over a given IStorage and hands it to the caller, or leaves a null
 * pointer and an error code.
 */
#include "omu/storage/data_storage/serializable_data_storage_factory.h"

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/storage/data_storage/serializable_data_storage.h"

namespace omu {

result_t SerializableDataStorageFactory::CreateDataStorage(IStorage* storage, ISerializableDataStorage** out) {
  if (!out) return errInvalidArgument;
  *out = nullptr;
  using DataStorage = Object<SerializableDataStorage, LocatorObjectFactory>;
  DataStorage* dataStorage = nullptr;
  result_t result = DataStorage::CreateInstance(GetServiceLocator(), &dataStorage);
  if (Failed(result)) return result;
  // A null storage is refused after creation, so that it shares the release path with a failed
  // Init.
  result = storage ? dataStorage->Init(storage) : errInvalidArgument;
  if (Failed(result)) {
    dataStorage->Release();
    return result;
  }
  *out = dataStorage;
  return sOk;
}

}  // namespace omu
