// omu::ITimer: runs callbacks once after a delay or periodically, each firing
// handed to the thread pool service as a unique task (a run of the same
// callback still pending or running absorbs the firing). One entry per
// callback (compared by pointer); a new Start for it replaces its times.
//
// Results: 0x80000046 for a null callback or a period of 0; 0x80000041 out of
// memory. CancelAndWait from inside the callback's own run gives 0x8000006a.
#pragma once

#include "omu/threading/irunnable.h"

namespace omu {

struct ITimer : IObject {
  OMU_INTERFACE_ID(0xccd50778);

  // Slot 3: fires once after delayMs.
  virtual result_t StartOnce(IRunnable* callback, uint32 delayMs) = 0;
  // Slot 4: fires every periodMs while the firing time is at most durationMs
  // after the start; durationMs 0 fires once, as StartOnce.
  virtual result_t StartPeriodicFor(IRunnable* callback, uint32 periodMs, uint32 durationMs) = 0;
  // Slot 5: fires every periodMs until cancelled.
  virtual result_t StartPeriodic(IRunnable* callback, uint32 periodMs) = 0;
  // Slot 6: removes the callback's entry; 1 when it has none.
  virtual result_t Cancel(IRunnable* callback) = 0;
  // Slot 7: Cancel, then cancels a run still pending in the pool (0) or waits
  // for one running (1).
  virtual result_t CancelAndWait(IRunnable* callback) = 0;

 protected:
  ~ITimer() = default;
};

}  // namespace omu
