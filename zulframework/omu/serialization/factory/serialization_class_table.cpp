/*
 * Makes the two serializers and their two factory classes available by class id. GetObjectFactory
 * looks the id up in kRows, whose rows each name a HeapObjectFactory built around one Maker.
 * CreateInstance of that factory then has the Maker allocate the object under the caller's locator
 * and queries it for the wanted interface.
 */
#include "omu/serialization/factory/serialization_class_table.h"

#include "omu/module/class_table.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/objbase.h"
#include "omu/serialization/binary/binary_serializer.h"
#include "omu/serialization/factory/serializer_factories.h"
#include "omu/serialization/storage_serializer/storage_serializer.h"

namespace omu {
namespace serialization {
namespace {

constexpr const char* kCreationFailurePrefix = "Can't create object";

// How each class of the table is made under a locator.
struct MakeBinarySerializer {
  static IObject* Make(IServiceLocator* locator) {
    // Made without a registry, in mode 0 and with useLocatorRegistry true; the cast settles which
    // interface's IObject base is returned.
    return static_cast<IBinarySerializer*>(new ::services::BinarySerializer(locator, nullptr, 0, true));
  }
};
struct MakeStorageSerializer {
  static IObject* Make(IServiceLocator* locator) {
    return static_cast<IStorageSerializer*>(new ::services::StorageSerializer(locator, nullptr, true));
  }
};
struct MakeBinarySerializerFactory {
  static IObject* Make(IServiceLocator* locator) { return new ::services::BinarySerializerFactory(locator); }
};
struct MakeStorageSerializerFactory {
  static IObject* Make(IServiceLocator* locator) { return new ::services::StorageSerializerFactory(locator); }
};

// The static class factory of a heap-made class: new object, query, release.
template <class Maker>
class HeapObjectFactory : public IObjectFactory, public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IObjectFactory)

  result_t CreateInstance(IServiceLocator* locator, uint32 iid, void** out) override {
    // Past this check *out is nulled first, so a constructor that throws leaves the caller with
    // null rather than a stale pointer.
    if (!out) return errInvalidArgument;
    *out = nullptr;
    try {
      IObject* object = Maker::Make(locator);
      // On success the query's reference keeps the object alive for the caller, and the Release
      // below drops only the one it was created with.
      const result_t result = object->QueryInterface(iid, out);
      // A failed query destroys the object again.
      object->Release();
      return result;
    } catch (...) {
      // Exceptions end here as result codes, so none leaves the interface call.
      return detail::TranslateExceptionWithLocator(locator, kCreationFailurePrefix);
    }
  }
};

template <class Maker>
using HeapFactoryObject = AutoObject<HeapObjectFactory<Maker>>;

// New classes go in before OMU_CLASS_TABLE_END, which closes the table.
const detail::ClassTableRow kRows[] = {
    OMU_CLASS_ROW_WITH_FACTORY(clsidBinarySerializer, HeapFactoryObject<MakeBinarySerializer>),
    OMU_CLASS_ROW_WITH_FACTORY(clsidStorageSerializer, HeapFactoryObject<MakeStorageSerializer>),
    OMU_CLASS_ROW_WITH_FACTORY(clsidBinarySerializerFactory, HeapFactoryObject<MakeBinarySerializerFactory>),
    OMU_CLASS_ROW_WITH_FACTORY(clsidStorageSerializerFactory, HeapFactoryObject<MakeStorageSerializerFactory>),
    OMU_CLASS_TABLE_END,
};

}  // namespace

// The locator is unused in the lookup; objects get theirs from CreateInstance.
result_t GetObjectFactory(IServiceLocator*, uint32 classId, IObjectFactory** out) {
  return detail::FindClassFactory(kRows, classId, out);
}

}  // namespace serialization
}  // namespace omu
