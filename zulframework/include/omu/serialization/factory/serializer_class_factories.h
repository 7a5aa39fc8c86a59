// The static class factories of the serialization library's creatable classes,
// for the rows of the module's serialization class table:
//   OMU_CLASS_ROW_WITH_FACTORY(clsidBinarySerializer, BinarySerializerClassFactory)
//
// Each factory makes its object with `new` under the locator passed to
// CreateInstance and hands out the interface asked for (a failed query destroys
// the object again); an exception while the object is made is traced at level
// 300 ("Can't create object") through the locator's tracer and returned as its
// code. The factories are static objects whose AddRef and Release count nothing.
#pragma once

#include "omu/object_factory.h"
#include "omu/result_codes.h"
#include "omu/rtl/auto_object.h"
#include "omu/rtl/exception_translate.h"
#include "omu/rtl/objbase.h"
#include "omu/serialization/factory/serialization_class_table.h"

namespace omu {
namespace serialization {

// How each class is made under a locator: a new object with one reference.
struct MakeBinarySerializer {
  static IObject* Make(IServiceLocator* locator);
};
struct MakeStorageSerializer {
  static IObject* Make(IServiceLocator* locator);
};
struct MakeBinarySerializerFactory {
  static IObject* Make(IServiceLocator* locator);
};
struct MakeStorageSerializerFactory {
  static IObject* Make(IServiceLocator* locator);
};

// The class factory of a heap-made class: new object, query, release.
template <class Maker>
class HeapObjectFactory : public IObjectFactory, public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IObjectFactory)

  result_t CreateInstance(IServiceLocator* locator, uint32 iid, void** out) override {
    if (!out) return errInvalidArgument;
    *out = nullptr;
    try {
      IObject* object = Maker::Make(locator);
      const result_t result = object->QueryInterface(iid, out);
      object->Release();
      return result;
    } catch (...) {
      return detail::TranslateExceptionWithLocator(locator, "Can't create object");
    }
  }
};

template <class Maker>
using HeapFactoryObject = AutoObject<HeapObjectFactory<Maker>>;

using BinarySerializerClassFactory = HeapFactoryObject<MakeBinarySerializer>;
using StorageSerializerClassFactory = HeapFactoryObject<MakeStorageSerializer>;
using BinarySerializerFactoryClassFactory = HeapFactoryObject<MakeBinarySerializerFactory>;
using StorageSerializerFactoryClassFactory = HeapFactoryObject<MakeStorageSerializerFactory>;

}  // namespace serialization
}  // namespace omu
