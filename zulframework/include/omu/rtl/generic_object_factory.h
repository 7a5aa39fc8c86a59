// omu::GenericObjectFactory<T>: the IObjectFactory of one implementation class, kept as
// a static omu::AutoObject<GenericObjectFactory<T>> (see the module class tables).
//
// CreateInstance(locator, iid, out): *out = null; creates an
// Object<T, LocatorObjectFactory> (through omu::CreateAndInit when T has
// CompleteConstruction()); on success queries it for iid into *out; then releases the
// creation reference, so a failed query destroys the object again. Returns the creation
// failure or the query's result. A class that needs another way of creation specialises
// this template.
#pragma once

#include "omu/object_factory.h"
#include "omu/rtl/object_creator.h"

namespace omu {

template <class T>
class GenericObjectFactory : public IObjectFactory, public ObjectRootEx<NoServiceStrategy> {
 public:
  OMU_INTERFACE_MAP(IObjectFactory)

  result_t CreateInstance(IServiceLocator* locator, uint32 iid, void** out) override {
    if (!out) return errInvalidArgument;
    *out = nullptr;
    using Made = Object<T, LocatorObjectFactory>;
    Made* object = nullptr;
    result_t result;
    if constexpr (detail::HasCompleteConstruction<T>::value) {
      result = CreateAndInit<T, LocatorObjectFactory>(locator, &object);
    } else {
      result = Made::CreateInstance(locator, &object);
    }
    if (Failed(result)) return result;
    result = object->QueryInterface(iid, out);
    object->Release();
    return result;
  }
};

}  // namespace omu
