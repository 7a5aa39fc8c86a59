// The root service locator's registries of class factories and of services.
//
// omu::IFactoryRegistry maps 32-bit class ids to class factories, at most one
// per id; omu::IServiceRegistry maps (interface id, service key) pairs to
// service objects, one service being registered under one key for any number
// of interface ids. Both reference what they hold and release it on removal.
#pragma once

#include "omu/object_factory.h"
#include "omu/rtl/iobject.h"

namespace omu {

struct IFactoryRegistry : IObject {
  OMU_INTERFACE_ID(0x0ff1d94d);

  // Slot 3: 0x80000046 for class id 0 or a null factory; 0x80010105 when the id
  // is registered (the first factory stays).
  virtual result_t RegisterFactory(uint32 classId, IObjectFactory* factory) = 0;
  // Slot 4: 0x80000046 for class id 0; 0x8000004c when absent.
  virtual result_t UnregisterFactory(uint32 classId) = 0;
  // Slot 5: *out = the factory, referenced; 0x8000004c when absent (*out untouched).
  virtual result_t GetFactory(uint32 classId, IObjectFactory** out) = 0;

 protected:
  ~IFactoryRegistry() = default;
};

struct IServiceRegistry : IObject {
  OMU_INTERFACE_ID(0x8e3f07a2);

  // Slot 3: registers service under serviceKey for each id of [idsBegin, idsEnd).
  // 0x80000046 for key 0, an empty range or a null service; 0x80000067 when the
  // key is in use (for any interface), the table unchanged.
  virtual result_t RegisterService(uint32 serviceKey, const uint32* idsBegin, const uint32* idsEnd,
                                   IObject* service) = 0;
  // Slot 4: removes every entry of the key; 0 also when there was none.
  virtual result_t UnregisterService(uint32 serviceKey) = 0;

 protected:
  ~IServiceRegistry() = default;
};

}  // namespace omu
