// omu::IObjectFactory: a class factory; the module class tables map class ids to these.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

struct IServiceLocator;

struct IObjectFactory : IObject {
  OMU_INTERFACE_ID(0x80077a33);

  // Slot 3: creates an object under locator and stores its iid interface in *out.
  virtual result_t CreateInstance(IServiceLocator* locator, uint32 iid, void** out) = 0;

 protected:
  ~IObjectFactory() = default;
};

}  // namespace omu
