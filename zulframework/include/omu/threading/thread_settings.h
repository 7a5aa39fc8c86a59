// Settings records of the thread manager and of the pools it makes. Both are
// serialisable (field tables in the threading sources); numbers are compared as
// unsigned.
#pragma once

#include "omu/serialization/descriptor/record.h"

namespace omu {

struct ThreadManagerSettings {
  // Most threads at once; at most 0x1000000.
  uint32 maximumThreads = 0;
  // Milliseconds that a parked thread waits for work before it ends.
  uint32 idleTimeout = 0;

  OMU_SEROBJ_RECORD(0xb169848c);
};

struct ThreadPoolSettings {
  // Workers started by Init and kept while idle.
  uint32 minimumThreads = 0;
  // 1 to 0x1000000, not below minimumThreads.
  uint32 maximumThreads = 0;
  // Most queued tasks; 0xFFFFFFFF means 0x1000000; at most 0x1000000.
  uint32 taskQueueMaxLength = 0;
  // Milliseconds that a worker above minimumThreads waits for work.
  uint32 idleTimeout = 0;
  // Init returns without waiting for the minimum workers to start.
  bool asyncReservation = false;

  OMU_SEROBJ_RECORD(0x8447e76f);
};

}  // namespace omu
