// Factories of serializers with an explicit descriptor registry.
//
// Each Create call returns a new serializer with one reference, owned by the
// caller. The registry (may be null) is asked first for record descriptors; with
// useLocatorRegistry the creating locator's descriptor provider is asked after it.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/serialization/binary/ibinary_serializer.h"
#include "omu/serialization/storage_serializer/istorage_serializer.h"

namespace omu {

struct IStructMetaInfoRegistry;

struct IBinarySerializerFactory : IObject {
  OMU_INTERFACE_ID(0xed899ba4);

  // Slot 3: mode 0 or 1 (the one stream format); any other mode gives 0x80000072.
  virtual result_t CreateBinarySerializer(IStructMetaInfoRegistry* registry, uint32 mode, bool useLocatorRegistry,
                                          IBinarySerializer2** out) = 0;

 protected:
  ~IBinarySerializerFactory() = default;
};

struct IStorageSerializerFactory : IObject {
  OMU_INTERFACE_ID(0xe2f30fb9);

  // Slot 3.
  virtual result_t CreateStorageSerializer(IStructMetaInfoRegistry* registry, bool useLocatorRegistry,
                                           IStorageSerializer2** out) = 0;

 protected:
  ~IStorageSerializerFactory() = default;
};

}  // namespace omu
