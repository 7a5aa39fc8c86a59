// omu::IServiceLocatorRegistry: attaches further service locators to a root
// locator, which asks them, in attachment order, for what it does not hold
// itself. The root references every attached locator until it is removed or
// the root shuts down.
#pragma once

#include "omu/service_locator.h"

namespace omu {

struct IServiceLocatorRegistry : IObject {
  OMU_INTERFACE_ID(0xd7afc705);

  // Slot 3: 0x80000046 for null; 0x80000067 when already attached.
  virtual result_t AddServiceLocator(IServiceLocator* locator) = 0;
  // Slot 4: removes every attachment of locator; 0x8000004c when there is none.
  virtual result_t RemoveServiceLocator(IServiceLocator* locator) = 0;

 protected:
  ~IServiceLocatorRegistry() = default;
};

}  // namespace omu
