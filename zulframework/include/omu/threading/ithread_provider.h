// omu::IThreadProvider: runs a runnable on one of its threads. The pools ask
// their provider (normally the thread manager) to run their workers this way.
#pragma once

#include "omu/threading/irunnable.h"

namespace omu {

struct IThreadProvider : IObject {
  OMU_INTERFACE_ID(0x58fa01bf);

  // Slot 3: 0 once the runnable is handed to a thread (the provider keeps a
  // reference until the run has ended); 0x8000006c when no thread can take it;
  // the platform's code when a thread cannot be started.
  // REQUIRES: runnable not null.
  virtual result_t StartThread(IRunnable* runnable) = 0;

 protected:
  ~IThreadProvider() = default;
};

}  // namespace omu
