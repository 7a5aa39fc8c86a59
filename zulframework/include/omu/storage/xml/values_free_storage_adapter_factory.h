// omu::ValuesFreeStorageAdapterFactoryImpl: the creatable factory of values-free
// storage adapters (omu/storage/xml/values_free_storage_adapter.h), made as
// Object<..., LocatorObjectFactory>; the adapters it makes use its locator,
// which must offer an allocator and a tracer.
#pragma once

#include "omu/rtl/interface_map.h"
#include "omu/rtl/object_root.h"
#include "omu/storage/xml/ivalues_free_storage_adapter.h"

namespace omu {

class ValuesFreeStorageAdapterFactoryImpl : public IValuesFreeStorageAdapterFactory,
                                            public ObjectRootEx<DirectServiceStrategy> {
 public:
  static constexpr uint32 kClassId = 0x51efb850;

  OMU_INTERFACE_MAP(IValuesFreeStorageAdapterFactory)

  explicit ValuesFreeStorageAdapterFactoryImpl(IServiceLocator* locator) : ObjectRootEx(locator) {}

  result_t CreateAdapter(IStorage* innerStorage, IStorage** adapter) override;
};

}  // namespace omu
