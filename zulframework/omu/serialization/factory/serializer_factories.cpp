/*
 * Creates serializers with a registry and settings chosen by the caller, under the factory's own
 * locator. Both methods pass a creating lambda to CreateInto, which keeps the null check and the
 * exception handling in one place.
 */
#include "omu/serialization/factory/serializer_factories.h"

#include "omu/rtl/exception_translate.h"
#include "omu/serialization/binary/binary_serializer.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"

namespace services {
namespace {

// Hands out what create() makes; a failure to make it becomes its result code.
template <class Interface, class Create>
omu::result_t CreateInto(Interface** out, Create create) {
  // Checked before create() runs, so a null out allocates nothing.
  if (!out) return omu::errInvalidArgument;
  // When create() throws, the assignment never happens and *out keeps its old value; callers must
  // go by the result code. On success the new object's first reference becomes the caller's.
  try {
    *out = create();
    return omu::sOk;
  } catch (...) {
    return omu::detail::TranslateExceptionSilently();
  }
}

}  // namespace

omu::result_t BinarySerializerFactory::CreateBinarySerializer(omu::IStructMetaInfoRegistry* registry,
                                                              omu::uint32 mode, bool useLocatorRegistry,
                                                              omu::IBinarySerializer2** out) {
  return CreateInto(out, [&] { return new BinarySerializer(GetServiceLocator(), registry, mode, useLocatorRegistry); });
}

omu::result_t StorageSerializerFactory::CreateStorageSerializer(omu::IStructMetaInfoRegistry* registry,
                                                                bool useLocatorRegistry,
                                                                omu::IStorageSerializer2** out) {
  return CreateInto(out, [&] { return new StorageSerializer(GetServiceLocator(), registry, useLocatorRegistry); });
}

}  // namespace services
