// A thread-shared context: one process-wide thread-local slot whose value is
// per thread, shared by reference count among the users of one variable.
//
// A user keeps an IThreadSharedContext* variable (null at first) and hands its
// address to the provider's Acquire and Release: Acquire fills it, or counts
// one more user of the context already in it; Release counts one user less and
// clears the variable at the last one. Get and Set need no lock.
#pragma once

#include "omu/rtl/iobject.h"

namespace omu {

class IThreadSharedContext {
 public:
  // The calling thread's value; 0.
  virtual result_t Get(void** value) = 0;
  // Sets the calling thread's value; 0.
  virtual result_t Set(void* value) = 0;

 protected:
  ~IThreadSharedContext() = default;
};

struct IThreadSharedContextProvider : IObject {
  OMU_INTERFACE_ID(0xdcf1a7df);

  // Slot 4 shares its name with the reference count's Release.
  using IObject::Release;

  // Slot 3: REQUIRES: slot not null (else 0x80000046). The platform's code
  // when no thread-local slot is left; 0x80000041 out of memory.
  virtual result_t Acquire(IThreadSharedContext** slot) = 0;
  // Slot 4: REQUIRES: *slot filled by Acquire.
  virtual result_t Release(IThreadSharedContext** slot) = 0;

 protected:
  ~IThreadSharedContextProvider() = default;
};

}  // namespace omu
