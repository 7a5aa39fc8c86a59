// omu::IServiceLocator: the one way a component finds a service.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

struct IServiceLocator : IObject {
  OMU_INTERFACE_ID(0x84b5bc07);

  // Slot 3: stores an AddRef'd pointer to the service implementing iid under
  // serviceKey, or null and a failure code.
  virtual result_t GetInterface(uint32 iid, uint32 serviceKey, void** out) = 0;

 protected:
  ~IServiceLocator() = default;
};

}  // namespace omu
