// omu::IAsyncOperationController: the handle of one queued task.
//
// Wait and WaitFor return once the task has finished or was cancelled; several
// threads may wait on one handle at once. Cancel succeeds only while the task is
// still pending: its Run is then never called and every waiter returns.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

struct IAsyncOperationController : IObject {
  OMU_INTERFACE_ID(0xef80ce2c);

  // Slot 3: waits without a limit. 0; 0x80010106 for an abandoned wait; the
  // platform's code for a failed one.
  virtual result_t Wait() = 0;
  // Slot 4: waits at most `milliseconds` (0xFFFFFFFF: no limit); 0x80000221
  // when the time ran out, otherwise as Wait.
  virtual result_t WaitFor(uint32 milliseconds) = 0;
  // Slot 5: 0 when the task was pending (now cancelled) or cancelled before;
  // 0x8000006a when it has been taken, is running or has finished.
  virtual result_t Cancel() = 0;

 protected:
  ~IAsyncOperationController() = default;
};

}  // namespace omu
