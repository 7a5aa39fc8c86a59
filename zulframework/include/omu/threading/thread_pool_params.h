// omu::ThreadPoolParams: the settings of the priority thread pool
// (omu::IThreadPool). Serialisable; numbers are compared as unsigned.
#pragma once

#include "omu/serialization/descriptor/record.h"

namespace omu {

struct ThreadPoolParams {
  // Workers that stay when there is no work.
  uint32 MinimumThreads = 0;
  // Most workers at once; 1 to 0x1000000.
  uint32 MaximumThreads = 8;
  // Kept and reported; nothing else reads it.
  uint32 DefaultThreadPriority = 0;
  // Must be false.
  bool AllowTerminating = false;
  // Accepted and not kept; reported as 0.
  uint32 TerminateTimeout = 0;
  // Accepted and not kept; reported as 0.
  uint32 YieldTimeout = 0;
  // Most tasks waiting in the queue; 0xFFFFFFFF means 0x1000000.
  uint32 TasksQueueMaxLen = 0xFFFFFFFFu;
  // Milliseconds that a worker above MinimumThreads waits for work.
  uint32 MaxIdleTimeout = 0;

  OMU_SEROBJ_RECORD(0x31752e60);
};

}  // namespace omu
