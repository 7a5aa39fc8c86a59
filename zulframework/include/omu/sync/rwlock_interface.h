// omu::IRWLock: a reader/writer lock reached through the object model (the
// sync-object factory makes named ones). An implementation may offer only
// exclusive acquisition; the named lock does (both acquire slots lock
// exclusively, both try slots answer 0x80000043).
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

struct IRWLock : IObject {
  OMU_INTERFACE_ID(0xd8f8f033);

  // Slot 3: shared acquisition without waiting.
  virtual result_t TryLockShared() = 0;
  // Slot 4: shared acquisition; waits without limit.
  virtual result_t LockShared() = 0;
  // Slot 5: exclusive acquisition without waiting.
  virtual result_t TryLockExclusive() = 0;
  // Slot 6: exclusive acquisition; waits without limit.
  virtual result_t LockExclusive() = 0;
  // Slot 7: leaves whichever acquisition the caller holds.
  virtual result_t Unlock() = 0;

 protected:
  ~IRWLock() = default;
};

}  // namespace omu
