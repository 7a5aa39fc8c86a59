// omu::IShutdown: ends the work of a service before its last Release.
//
// Shutdown returns once the service has stopped its threads; a second call does
// nothing.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

struct IShutdown : IObject {
  OMU_INTERFACE_ID(0xfe614bf3);

  // Slot 3.
  virtual result_t Shutdown() = 0;

 protected:
  ~IShutdown() = default;
};

}  // namespace omu
