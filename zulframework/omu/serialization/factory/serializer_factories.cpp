#include "omu/serialization/factory/serializer_factories.h"

#include "omu/rtl/exception_translate.h"
#include "omu/serialization/binary/binary_serializer.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"

namespace services {

omu::result_t BinarySerializerFactory::CreateBinarySerializer(omu::IStructMetaInfoRegistry* registry,
                                                              omu::uint32 mode, bool useLocatorRegistry,
                                                              omu::IBinarySerializer2** out) {
  if (!out) return omu::errInvalidArgument;
  try {
    *out = new BinarySerializer(GetServiceLocator(), registry, mode, useLocatorRegistry);
    return omu::sOk;
  } catch (...) {
    return omu::detail::TranslateExceptionSilently();
  }
}

omu::result_t StorageSerializerFactory::CreateStorageSerializer(omu::IStructMetaInfoRegistry* registry,
                                                                bool useLocatorRegistry,
                                                                omu::IStorageSerializer2** out) {
  if (!out) return omu::errInvalidArgument;
  try {
    *out = new StorageSerializer(GetServiceLocator(), registry, useLocatorRegistry);
    return omu::sOk;
  } catch (...) {
    return omu::detail::TranslateExceptionSilently();
  }
}

}  // namespace services
