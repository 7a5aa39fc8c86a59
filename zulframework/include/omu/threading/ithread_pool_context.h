// Per-thread contexts of pool workers.
//
// omu::IThreadPoolContext makes and ends the state that one worker thread
// carries; a worker asks for it on its own thread when it attaches to its owner
// and ends it there when it leaves. That state is passed to every task's Run.
// omu::ITPThreadContext is what a user of the priority pool gives instead: a
// plain object (not counted, owned by the caller, who keeps it alive until the
// pool has shut down).
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

struct IThreadPoolContext : IObject {
  OMU_INTERFACE_ID(0xe738da53);

  // Slot 3: *state = the new thread's state. 0x80000046 for a null state;
  // 0x80000040 when making it fails.
  virtual result_t CreateThreadContext(void** state) = 0;
  // Slot 4: ends a state made by CreateThreadContext on this thread.
  virtual result_t DestroyThreadContext(void* state) = 0;

 protected:
  ~IThreadPoolContext() = default;
};

class ITPThreadContext {
 public:
  // The calling worker's state (may be null); may throw.
  virtual void* OnThreadStart() = 0;
  virtual void OnThreadEnd(void* state) = 0;
  // Called when a worker with this state parks.
  virtual void OnIdle(void* state) = 0;

 protected:
  ~ITPThreadContext() = default;
};

}  // namespace omu
