// omu::ISyncFactory: makes synchronisation objects that are shared by name.
#pragma once

#include "omu/rtl/iobject.h"
#include "omu/sync/rwlock_interface.h"

namespace omu {

struct ISyncFactory : IObject {
  OMU_INTERFACE_ID(0x4ecb4ca0);

  // Slot 3: a lock over the named mutex `name` (shared with every process that
  // opens the same name; null or empty: a lock of its own). *out is null on
  // failure, which is the mapped Win32 error.
  virtual result_t CreateNamedRWLock(const char16_t* name, IRWLock** out) = 0;

 protected:
  ~ISyncFactory() = default;
};

}  // namespace omu
