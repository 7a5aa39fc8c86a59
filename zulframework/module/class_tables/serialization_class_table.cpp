/*
 * Maps the class ids of the serializers and storage factories to their object factories. The rows
 * live in one constant table, and GetObjectFactory hands that table to the shared table lookup.
 * The module's lookup chain, the root's built-in service entries and ClassCreatedService all come
 * through this function.
 */
#include "omu/module/class_lookup.h"
#include "omu/module/class_table.h"
#include "omu/serialization/factory/serializer_class_factories.h"
#include "omu/storage/data_storage/serializable_data_storage_factory.h"
#include "omu/storage/json/json_storage_factory.h"
#include "omu/storage/registry/registry_storage_factory.h"
#include "omu/storage/xml/values_free_storage_adapter_factory.h"
#include "omu/storage/xml/xml_storage_factory.h"

namespace omu {
namespace serialization {
namespace {

// RegistryStorageFactory has two rows because it answers to two class ids. The lookup is given no
// row count, so the end row must stay last and new rows go above it.
const detail::ClassTableRow kRows[] = {
    OMU_CLASS_ROW_WITH_FACTORY(clsidBinarySerializer, BinarySerializerClassFactory),
    OMU_CLASS_ROW_WITH_FACTORY(clsidStorageSerializer, StorageSerializerClassFactory),
    OMU_CLASS_ROW_WITH_FACTORY(clsidBinarySerializerFactory, BinarySerializerFactoryClassFactory),
    OMU_CLASS_ROW_WITH_FACTORY(clsidStorageSerializerFactory, StorageSerializerFactoryClassFactory),
    OMU_CLASS_ROW(::services::XmlStorageFactory::kClassId, ::services::XmlStorageFactory),
    OMU_CLASS_ROW(::services::XmlStorageFactory2::kClassId, ::services::XmlStorageFactory2),
    OMU_CLASS_ROW(::services::JsonStorageFactory::kClassId, ::services::JsonStorageFactory),
    OMU_CLASS_ROW(::omu::ValuesFreeStorageAdapterFactoryImpl::kClassId, ::omu::ValuesFreeStorageAdapterFactoryImpl),
    OMU_CLASS_ROW(::services::RegistryStorageFactory::kClassId, ::services::RegistryStorageFactory),
    OMU_CLASS_ROW(::services::RegistryStorageFactory::kSecondClassId, ::services::RegistryStorageFactory),
    OMU_CLASS_ROW(::omu::SerializableDataStorageFactory::kClassId, ::omu::SerializableDataStorageFactory),
    OMU_CLASS_TABLE_END,
};

}  // namespace

// The locator parameter is unnamed because the result does not depend on who asks; callers may
// pass null.
result_t GetObjectFactory(IServiceLocator*, uint32 classId, IObjectFactory** out) {
  return detail::FindClassFactory(kRows, classId, out);
}

}  // namespace serialization
}  // namespace omu
