// omu::IRunnable: one unit of work. Thread pools, the thread manager and the
// timer run nothing else.
//
// Run receives the per-thread context state of the worker that runs it (null
// when the runner has no thread context). Runners ignore the result; a task
// that throws is traced by the worker, which goes on with its next task.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

struct IRunnable : IObject {
  OMU_INTERFACE_ID(0xe8305a5d);

  // Slot 3.
  virtual result_t Run(void* threadContext) = 0;

 protected:
  ~IRunnable() = default;
};

}  // namespace omu
