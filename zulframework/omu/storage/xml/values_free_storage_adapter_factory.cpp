/*
 * Creates a storage adapter through the service locator, then attaches it to the given inner
 * storage before handing it out. The result pointer is nulled first, so a null inner storage or a
 * failed creation leaves it null.
 */
#include "omu/storage/xml/values_free_storage_adapter_factory.h"

#include "omu/result_codes.h"
#include "omu/rtl/object.h"
#include "omu/storage/xml/values_free_storage_adapter.h"

namespace omu {

result_t ValuesFreeStorageAdapterFactoryImpl::CreateAdapter(IStorage* innerStorage, IStorage** adapter) {
  if (!adapter) return errInvalidArgument;
  *adapter = nullptr;
  if (!innerStorage) return errInvalidArgument;
  using Adapter = Object<ValuesFreeStorageAdapter, SimpleObjectFactory>;
  Adapter* made = nullptr;
  const result_t created = Adapter::CreateInstance(GetServiceLocator(), &made);
  if (Failed(created)) return created;
  made->Attach(innerStorage, "", 0);
  *adapter = static_cast<IStorage*>(made);
  return sOk;
}

}  // namespace omu
